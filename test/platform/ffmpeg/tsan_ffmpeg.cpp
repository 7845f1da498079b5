// ThreadSanitizer's view of FFmpeg, for the engine's tests. FFmpeg's libraries are not
// built with it: their frame threads hand pictures and buffer references over through
// C11 atomics it cannot see, so each picture freed on another thread than the one that
// filled it shows as a race. Races with a frame in FFmpeg's libraries are left out; the
// engine's own state, and what it shares with the script thread, is still checked.
// Read by ThreadSanitizer at start-up, in the tsan preset only; unused elsewhere.
extern "C" const char *__tsan_default_suppressions() {
  return "race:libavcodec.so\n"
         "race:libavutil.so\n"
         "race:libavformat.so\n"
         "race:libswscale.so\n"
         "race:libswresample.so\n";
}
