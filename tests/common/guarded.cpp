/*
 * Reserves inaccessible pages, opens all but the first and last, and ends the data right at the
 * last, where an overrun faults.
 */
#include "common/guarded.h"

#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace vektest {

GuardedBuffer::GuardedBuffer(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (bytes + page - 1) / page;
    mapBytes_ = (dataPages + 2) * page;
    void* m = mmap(nullptr, mapBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_ + page, dataPages * page, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("mprotect failed");
    // With 4096-byte pages, 100 bytes start at offset 3996 of the data page; zero bytes leave
    // data_ on the rear guard itself.
    data_ = map_ + page + dataPages * page - bytes;
}

GuardedBuffer::~GuardedBuffer() {
    munmap(map_, mapBytes_);
}

} // namespace vektest
