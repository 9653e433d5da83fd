// The public face of an ask-and-tell run: each call goes to its AskTellRun.
#include "tovsearch/optimizer.h"

#include "tovsearch/asktell/ask_tell_run.h"
#include "tovsearch/asktell/ask_tell_state.h"

#include <utility>

namespace tovsearch {

Optimizer::Optimizer(std::span<const Bound> bounds, const Options& options)
    : m_run(std::make_unique<tov_detail::AskTellRun>(bounds, options)) {}

Optimizer::Optimizer(std::unique_ptr<tov_detail::AskTellRun> run) : m_run(std::move(run)) {}

Optimizer Optimizer::Load(const std::string& path) {
  return Optimizer(tov_detail::LoadAskTellState(path));
}

Optimizer::Optimizer(Optimizer&&) noexcept = default;
Optimizer& Optimizer::operator=(Optimizer&&) noexcept = default;
Optimizer::~Optimizer() = default;

std::vector<AskedPoint> Optimizer::Ask() { return m_run->Ask(); }
std::vector<AskedPoint> Optimizer::Pending() const { return m_run->Pending(); }
void Optimizer::Tell(long long index, double value, bool failed) {
  m_run->Tell(index, value, failed);
}
bool Optimizer::Done() const { return m_run->Done(); }
Result Optimizer::result() const { return m_run->result(); }
std::span<const Bound> Optimizer::bounds() const { return m_run->bounds(); }
const Options& Optimizer::options() const { return m_run->options(); }
long long Optimizer::failures() const { return m_run->failures(); }
void Optimizer::Save(const std::string& path) const { tov_detail::SaveAskTellState(*m_run, path); }

}  // namespace tovsearch
