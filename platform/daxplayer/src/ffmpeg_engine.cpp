// The FFmpeg-backed engine arrives here; until then the core offers the scripted one only.
#include "engine.h"

namespace dax {
std::unique_ptr<Engine> make_ffmpeg_engine(PlayerServices &) { return nullptr; }
}  // namespace dax
