#pragma once

namespace platform {

// Gives the calling thread an alternate signal stack unless it has one, so that a fault handler can
// still run after the thread overflowed its own stack. Threads that the program or its libraries start
// with pthread_create get one without asking (see signal_stack.cpp).
void EnsureSignalStack();

}  // namespace platform
