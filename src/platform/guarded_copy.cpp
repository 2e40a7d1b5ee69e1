#include "platform/guarded_copy.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/xor_copy.h"

namespace zorvik::platform {
namespace {

thread_local sigjmp_buf* activeJump = nullptr;
struct sigaction previousAction;

void onBusError(int sig, siginfo_t* info, void* context) {
    if (activeJump != nullptr) siglongjmp(*activeJump, 1);
    // Not ours: hand it to whoever was there before, or die as the default would.
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction != nullptr)
            return previousAction.sa_sigaction(sig, info, context);
    } else if (previousAction.sa_handler != SIG_IGN && previousAction.sa_handler != SIG_DFL &&
               previousAction.sa_handler != nullptr) {
        return previousAction.sa_handler(sig);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installHandler() {
    struct sigaction sa {};
    sa.sa_sigaction = onBusError;
    sa.sa_flags =
        SA_SIGINFO | SA_NODEFER;  // not blocked in the handler: the jump leaves the mask as it was
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previousAction);
}

}  // namespace

bool guardedCopy(void* dest, const void* src, std::size_t length, std::uint8_t key) {
    static std::once_flag once;
    std::call_once(once, installHandler);
    sigjmp_buf jump;
    sigjmp_buf* outer = activeJump;
    if (sigsetjmp(jump, 0) != 0) {
        activeJump = outer;
        return false;
    }
    activeJump = &jump;
    if (key == 0)
        std::memcpy(dest, src, length);
    else
        xorCopy(dest, src, length, key);
    activeJump = outer;
    return true;
}

}  // namespace zorvik::platform
