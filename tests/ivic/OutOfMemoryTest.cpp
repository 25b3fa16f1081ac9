// Running out of memory for real: while an export runs, every allocation fails, and the
// out-of-memory status it returns is what GetError finds afterwards, with its text, in place of
// the error recorded before. The program's operator new is replaced for this: it allocates with
// malloc, and fails on the thread that armed it until disarmed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "IviCTestSupport.h"

namespace qv::ivic::out_of_memory_test {

thread_local bool t_allocationsFail = false;

void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept {
    if (t_allocationsFail)
        return nullptr;
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    if (void* block = Allocate(size, alignment))
        return block;
    throw std::bad_alloc();
}

// The export's status, with every allocation of this thread failing while it ran.
template <class Export>
ViStatus WithoutMemory(const Export& call) {
    t_allocationsFail = true;
    const ViStatus status = call();
    t_allocationsFail = false;
    return status;
}

} // namespace qv::ivic::out_of_memory_test

// Every form the program may call, so that no block goes from one allocator to another.
void* operator new(std::size_t size) {
    return qv::ivic::out_of_memory_test::AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return qv::ivic::out_of_memory_test::AllocateOrThrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return qv::ivic::out_of_memory_test::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return qv::ivic::out_of_memory_test::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return qv::ivic::out_of_memory_test::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return qv::ivic::out_of_memory_test::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return qv::ivic::out_of_memory_test::Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return qv::ivic::out_of_memory_test::Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace qv::ivic::out_of_memory_test {

using testing::Session;
using testing::SessionError;

constexpr ViStatus kOutOfMemoryStatus = static_cast<ViStatus>(0xBFFA0056u);
constexpr const char* kOutOfMemoryText = "Could not allocate necessary memory.";

TEST(OutOfMemory, TheStatusAndItsTextAreRecordedWithoutMemory) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS) << testing::ThreadError().second;
    for (const ViSession vi : {session.vi(), ViSession{0}}) {
        SCOPED_TRACE(vi ? "the session's record" : "session 0: the calling thread's record");
        // The export allocates as soon as it parses the channel name, before it looks at the
        // session.
        ViReal64 range = 0;
        const auto getRange = [&] {
            return QvTessarion_GetAttributeViReal64(vi, "Channel1", QVTESSARION_ATTR_VERTICAL_RANGE,
                                                    &range);
        };
        (void)IviSession_SetError(vi, 7, "an earlier, unrelated error");
        EXPECT_EQ(WithoutMemory(getRange), kOutOfMemoryStatus);
        EXPECT_EQ(SessionError(vi),
                  std::make_pair(kOutOfMemoryStatus, std::string(kOutOfMemoryText)));
        // The next error recorded, or a clear, replaces it.
        (void)IviSession_SetError(vi, 9, "a later error");
        EXPECT_EQ(SessionError(vi), std::make_pair(ViStatus{9}, std::string("a later error")));
        EXPECT_EQ(WithoutMemory(getRange), kOutOfMemoryStatus);
        EXPECT_EQ(QvTessarion_ClearError(vi), VI_SUCCESS);
        EXPECT_EQ(SessionError(vi), std::make_pair(ViStatus{0}, std::string()));
    }
}

} // namespace qv::ivic::out_of_memory_test
