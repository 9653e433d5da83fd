/*
 * Maps a fiber's stack as one region with the guard page lowest, and measures its use by counting
 * the pages resident in memory.
 */
#include "tovsearch/evaluate/fiber_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tov_detail {
namespace {

std::size_t PageSize() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

FiberStack::FiberStack(std::size_t size) : m_page(PageSize()) {
  // With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192; a whole multiple stays as it is.
  m_size = (size + m_page - 1) / m_page * m_page;
  // No swap space is reserved for the stack: the pages it never touches are never committed.
  m_mapping = mmap(nullptr, m_size + m_page, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (m_mapping == MAP_FAILED) {
    throw std::system_error(errno, std::generic_category(), "fiber stack: mmap");
  }
  m_usable = static_cast<char*>(m_mapping) + m_page;  // the guard page stays PROT_NONE
  if (mprotect(m_usable, m_size, PROT_READ | PROT_WRITE) != 0) {
    // Saved first, since munmap may overwrite errno; the destructor does not run after a throwing
    // constructor, so the mapping is released here.
    const int error = errno;
    munmap(m_mapping, m_size + m_page);
    throw std::system_error(error, std::generic_category(), "fiber stack: mprotect");
  }
}

FiberStack::~FiberStack() { munmap(m_mapping, m_size + m_page); }

std::size_t FiberStack::Committed() const {
  std::vector<unsigned char> resident(m_size / m_page);
  // One byte per page, its lowest bit set when the page is resident; a failed call reads as 0
  // bytes used.
  if (mincore(m_usable, m_size, resident.data()) != 0) return 0;
  std::size_t pages = 0;
  for (const unsigned char r : resident) pages += r & 1u;
  return pages * m_page;
}

}  // namespace tov_detail
