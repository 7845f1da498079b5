/*
 * Keeps scripted values under one mutex and hands them back: setters write a field, getters read
 * it, and start() or pause() leaves even playing_ as it was. Each method locks for its own call
 * alone, so a position and a duration read one after the other may belong to different moments.
 * Codec texts and metadata trees leave as raw pointers that callers use after the lock is
 * released, so replaced ones stay stored and memory grows with each replacement.
 */
#include "scripted_engine.h"

namespace dax {

using Guard = std::lock_guard<std::mutex>;

void ScriptedEngine::set_playing(bool playing) {
  Guard g(lock_);
  playing_ = playing;
}

void ScriptedEngine::set_position(int64_t msec) {
  Guard g(lock_);
  position_ = msec;
}

void ScriptedEngine::set_duration(int64_t msec) {
  Guard g(lock_);
  duration_ = msec;
}

void ScriptedEngine::set_audio_session_id(int id) {
  Guard g(lock_);
  audio_session_id_ = id;
}

// Appends without looking for an equal text, so setting the same one twice stores two copies. It
// must not take lock_ itself: the callers hold it and std::mutex is not recursive.
const std::string *ScriptedEngine::keep(const char *text) {
  if (text == nullptr) return nullptr;
  texts_.emplace_back(text);
  return &texts_.back();
}

void ScriptedEngine::set_codec_info(const char *video, const char *audio) {
  Guard g(lock_);
  video_info_ = keep(video);
  audio_info_ = keep(audio);
}

void ScriptedEngine::set_stream_select_result(int result) {
  Guard g(lock_);
  stream_select_result_ = result;
}

void ScriptedEngine::set_meta(std::unique_ptr<TavMediaMeta> tree) {
  Guard g(lock_);
  // Must be read before the move below empties tree. Null only lowers the flag: after A, then
  // null, trees_ still holds A while meta() gives null; after B it holds A and B, and meta() gives
  // B.
  has_tree_ = tree != nullptr;
  if (tree != nullptr) trees_.push_back(std::move(tree));
}

bool ScriptedEngine::is_playing() {
  Guard g(lock_);
  return playing_;
}

int64_t ScriptedEngine::current_position() {
  Guard g(lock_);
  return position_;
}

int64_t ScriptedEngine::duration() {
  Guard g(lock_);
  return duration_;
}

void ScriptedEngine::set_property_float(int id, float value) {
  Guard g(lock_);
  float_props_[id] = value;
}

float ScriptedEngine::get_property_float(int id, float default_value) {
  Guard g(lock_);
  auto it = float_props_.find(id);
  // Uses find rather than operator[], which would insert a 0 for an unset id and hide the default
  // of later queries.
  return it == float_props_.end() ? default_value : it->second;
}

void ScriptedEngine::set_property_int64(int id, int64_t value) {
  Guard g(lock_);
  int_props_[id] = value;
}

int64_t ScriptedEngine::get_property_int64(int id, int64_t default_value) {
  Guard g(lock_);
  auto it = int_props_.find(id);
  return it == int_props_.end() ? default_value : it->second;
}

void ScriptedEngine::set_loop(int loop) {
  Guard g(lock_);
  loop_ = loop;
}

int ScriptedEngine::get_loop() {
  Guard g(lock_);
  return loop_;
}

int ScriptedEngine::audio_session_id() {
  Guard g(lock_);
  return audio_session_id_;
}

const char *ScriptedEngine::video_codec_info() {
  Guard g(lock_);
  return video_info_ == nullptr ? nullptr : video_info_->c_str();
}

const char *ScriptedEngine::audio_codec_info() {
  Guard g(lock_);
  return audio_info_ == nullptr ? nullptr : audio_info_->c_str();
}

int ScriptedEngine::set_stream_selected(int, bool) {
  Guard g(lock_);
  return stream_select_result_;
}

TavMediaMeta *ScriptedEngine::meta() {
  Guard g(lock_);
  return has_tree_ ? trees_.back().get() : nullptr;
}

std::unique_ptr<Engine> make_scripted_engine(PlayerServices &) { return std::make_unique<ScriptedEngine>(); }

}  // namespace dax
