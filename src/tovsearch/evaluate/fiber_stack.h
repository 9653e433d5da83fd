// The stack of a fiber (fiber_lane.h): address space reserved at once and committed page by page
// as the fiber first touches it, so a deep reservation costs only what the fiber uses. An
// inaccessible page lies below it: an overflow faults at once instead of writing over the
// memory beside it.
#ifndef TOVSEARCH_EVALUATE_FIBER_STACK_H_
#define TOVSEARCH_EVALUATE_FIBER_STACK_H_

#include <cstddef>

namespace tov_detail {

class FiberStack {
 public:
  // At least `size` bytes, rounded up to whole pages. Throws std::system_error when the address
  // space cannot be reserved.
  explicit FiberStack(std::size_t size);
  FiberStack(const FiberStack&) = delete;
  FiberStack& operator=(const FiberStack&) = delete;
  ~FiberStack();

  // The lowest usable address and the usable size; the stack grows down from Bottom() + Size().
  void* Bottom() const { return m_usable; }
  std::size_t Size() const { return m_size; }
  // The bytes committed so far, whole pages: the deepest use the fiber has made of its stack.
  std::size_t Committed() const;

 private:
  void* m_mapping;
  std::size_t m_page;
  void* m_usable;
  std::size_t m_size;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_FIBER_STACK_H_
