// JPEG pictures of a window's frames for viewers, made with libjpeg-turbo off the script
// thread: encode(rgba, width, height, quality) resolves with the JPEG bytes (4:2:0, baseline)
// or rejects with libjpeg's message. A live view at 1080p cannot send 8 MB frames thirty
// times a second, and a picture this size takes milliseconds to compress, so the work runs
// on the event loop's worker pool, several frames at once when the caller asks for them.
//
// Threads: the call and its settlement on the script thread that made it; the compression
// on a worker of the pool, touching only the job's own memory. The RGBA buffer is held by
// a reference until the job settles; the caller must not write it in between.
// jpeglib.h uses FILE and size_t without including their headers.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <csetjmp>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

struct Job {
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
  napi_ref input = nullptr;
  const unsigned char *rgba = nullptr;
  uint32_t width = 0, height = 0;
  int quality = 80;
  unsigned char *out = nullptr;  // malloc'd by libjpeg's memory destination
  unsigned long out_size = 0;
  char error[JMSG_LENGTH_MAX] = {};
};

// libjpeg's default error handler exits the process: this one jumps back to the job.
struct ErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf back;
  char *message;
};

void on_error(j_common_ptr cinfo) {
  auto *e = reinterpret_cast<ErrorJump *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->back, 1);
}

void on_warning(j_common_ptr, int) {}  // corrupt-data warnings concern decoding only

// Plain C-style on purpose: no object with a destructor lives across the setjmp.
void compress(Job *job) {
  jpeg_compress_struct cinfo;
  ErrorJump err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_error;
  err.mgr.emit_message = on_warning;
  err.message = job->error;
  if (setjmp(err.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    free(job->out);
    job->out = nullptr;
    job->out_size = 0;
    return;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job->out, &job->out_size);
  cinfo.image_width = job->width;
  cinfo.image_height = job->height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(job->width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job->rgba + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

void execute(napi_env, void *data) { compress(static_cast<Job *>(data)); }

// Settles the promise; whatever fails here is reported as the job's rejection, or dropped
// (with the job freed) when even that cannot be made.
void complete(napi_env env, napi_status status, void *data) {
  auto *job = static_cast<Job *>(data);
  napi_value result = nullptr;
  bool resolved = false;
  if (status == napi_ok && job->out != nullptr) {
    void *copy = nullptr;
    resolved = napi_create_buffer_copy(env, job->out_size, job->out, &copy, &result) == napi_ok;
  }
  if (!resolved) {
    napi_value text = nullptr;
    const char *why = job->error[0] != '\0' ? job->error : "jpeg encode failed";
    if (napi_create_string_utf8(env, why, NAPI_AUTO_LENGTH, &text) != napi_ok ||
        napi_create_error(env, nullptr, text, &result) != napi_ok)
      (void)napi_get_undefined(env, &result);  // the rejection carries no reason then
  }
  const napi_status settled =
      resolved ? napi_resolve_deferred(env, job->deferred, result) : napi_reject_deferred(env, job->deferred, result);
  if (settled != napi_ok) std::fprintf(stderr, "host jpeg: the promise could not be settled (%d)\n", int(settled));
  if (napi_delete_reference(env, job->input) != napi_ok) std::fprintf(stderr, "host jpeg: input reference kept\n");
  if (napi_delete_async_work(env, job->work) != napi_ok) std::fprintf(stderr, "host jpeg: work not deleted\n");
  free(job->out);
  delete job;
}

// encode(rgba: Buffer, width, height, quality 1..100) -> Promise<Buffer>
napi_value encode(napi_env env, napi_callback_info info) {
  Args a(env, info);
  bool is_buffer = false;
  if (a.argc > 0) HOST_CALL(env, napi_is_buffer(env, a.argv[0], &is_buffer));
  if (!is_buffer) return throw_error(env, "rgba must be a Buffer");
  int32_t width = 0, height = 0, quality = 0;
  if (!get_int32(a, 1, &width) || !get_int32(a, 2, &height) || !get_int32(a, 3, &quality)) return nullptr;
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return throw_error(env, "size out of range");
  if (quality < 1 || quality > 100) return throw_error(env, "quality must be 1 to 100");
  void *data = nullptr;
  size_t size = 0;
  HOST_CALL(env, napi_get_buffer_info(env, a.argv[0], &data, &size));
  if (size < size_t(width) * size_t(height) * 4) return throw_error(env, "rgba is smaller than width x height x 4");

  auto *job = new Job();
  job->rgba = static_cast<const unsigned char *>(data);
  job->width = uint32_t(width);
  job->height = uint32_t(height);
  job->quality = quality;
  napi_value promise = nullptr, name = nullptr;
  napi_status s = napi_create_reference(env, a.argv[0], 1, &job->input);
  if (s == napi_ok) s = napi_create_string_utf8(env, "daxHostJpeg", NAPI_AUTO_LENGTH, &name);
  if (s == napi_ok) s = napi_create_async_work(env, nullptr, name, execute, complete, job, &job->work);
  if (s == napi_ok) s = napi_create_promise(env, &job->deferred, &promise);
  if (s == napi_ok) s = napi_queue_async_work(env, job->work);
  if (s != napi_ok) {
    // Nothing was queued: undo what was made; a promise made is left unsettled and unreachable.
    if (job->work != nullptr) (void)napi_delete_async_work(env, job->work);
    if (job->input != nullptr) (void)napi_delete_reference(env, job->input);
    delete job;
    throw_call_error(env, "jpeg encode", s);
    return nullptr;
  }
  return promise;
}

const Method kMethods[] = {{"encode", encode}};

}  // namespace

bool define_jpeg(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
