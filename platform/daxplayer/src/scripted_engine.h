// The scripted engine: every query answers what the test controls set; it plays nothing
// and posts nothing by itself. Thread-safe.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "meta.h"

namespace dax {

class ScriptedEngine final : public Engine {
 public:
  ScriptedEngine() = default;

  // Test controls.
  void set_playing(bool playing);
  void set_position(int64_t msec);
  void set_duration(int64_t msec);
  void set_audio_session_id(int id);
  void set_codec_info(const char *video, const char *audio);
  void set_stream_select_result(int result);
  // Replaces the tree; the old one stays valid for the engine's life, since a caller may
  // still be walking it.
  void set_meta(std::unique_ptr<TavMediaMeta> tree);

  int set_data_source(const char *) override { return 0; }
  int prepare_async() override { return 0; }
  int start() override { return 0; }
  int pause() override { return 0; }
  int stop() override { return 0; }
  int seek_to(int64_t) override { return 0; }
  bool is_playing() override;
  int64_t current_position() override;
  int64_t duration() override;
  void set_volume(float, float) override {}
  void set_option(int, const char *, const char *) override {}
  void set_option_int(int, const char *, int64_t) override {}
  void set_property_float(int id, float value) override;
  float get_property_float(int id, float default_value) override;
  void set_property_int64(int id, int64_t value) override;
  int64_t get_property_int64(int id, int64_t default_value) override;
  void set_loop(int loop) override;
  int get_loop() override;
  int audio_session_id() override;
  const char *video_codec_info() override;
  const char *audio_codec_info() override;
  int set_stream_selected(int stream, bool selected) override;
  TavMediaMeta *meta() override;
  void shutdown() override {}

 private:
  // Keeps `text` alive for the engine's life; returns its address, or null for null.
  const std::string *keep(const char *text);  // caller must hold lock_

  std::mutex lock_;  // guards every field below
  bool playing_ = false;
  int64_t position_ = 0;
  int64_t duration_ = 0;
  int audio_session_id_ = 0;
  int loop_ = 1;
  int stream_select_result_ = 0;
  std::map<int, float> float_props_;
  std::map<int, int64_t> int_props_;
  std::list<std::string> texts_;  // every codec text handed out; list keeps addresses
  const std::string *video_info_ = nullptr;
  const std::string *audio_info_ = nullptr;
  std::vector<std::unique_ptr<TavMediaMeta>> trees_;  // the last one is current
  bool has_tree_ = false;
};

}  // namespace dax
