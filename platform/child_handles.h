#pragma once

// What a program started by the client receives of the client's own open files and sockets.
namespace platform {

// Keeps every open descriptor of this process except standard input, output and error from
// passing into programs started after this call. The engine opens some descriptors (its debugging
// port's listening socket among them) without close-on-exec; an installer started detached would
// otherwise hold that port and hand it on to the client it starts.
void KeepDescriptorsFromChildren();

}  // namespace platform
