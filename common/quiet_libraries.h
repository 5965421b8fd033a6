#pragma once

namespace tandemreel {

/// Keeps the libraries' own logs off the console: only the program's lines reach it.
void quietLibraries();

/// Called, on the thread that logs it, with the decoder context whose decoding logged an error
/// (damage it hid or passed over): some decoders say it nowhere else.
using DecoderErrorHook = void (*)(void* decoder);
void onDecoderErrors(DecoderErrorHook hook);

}  // namespace tandemreel
