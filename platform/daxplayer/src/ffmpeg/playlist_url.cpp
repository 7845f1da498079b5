// A playlist's url made absolute; see ffmpeg/playlist_url.h. Pure.
#include "ffmpeg/playlist_url.h"

#include <cstring>

namespace dax::ff {
namespace {

// Where each part of a url starts: its scheme (with its ':'), authority ("//..."), path,
// query ('?') and fragment ('#'), each running to the next; `end` its length.
struct Parts {
  size_t scheme = 0, authority = 0, path = 0, query = 0, fragment = 0, end = 0;
};

size_t find_any(const std::string &s, const char *set, size_t from, size_t to) {
  const size_t at = s.find_first_of(set, from);
  return at == std::string::npos || at > to ? to : at;
}

Parts parts(const std::string &url) {
  Parts p;
  p.end = url.size();
  size_t at = find_any(url, ":/?#", 0, p.end);
  p.authority = at < p.end && url[at] == ':' ? at + 1 : 0;
  p.path = p.authority;
  if (url.compare(p.authority, 2, "//") == 0) p.path = find_any(url, "/?#", p.authority + 2, p.end);
  p.query = find_any(url, "?#", p.path, p.end);
  p.fragment = p.query < p.end && url[p.query] == '?' ? find_any(url, "#", p.query, p.end) : p.query;
  return p;
}

// Appends the path segments of `in` [from, to) to `out`, whose path starts at `root` (after
// its '/'): "." dropped, ".." taking the segment before away.
void append_path(std::string *out, size_t root, const std::string &in, size_t from, size_t to) {
  if (from < to && in[from] == '/') from++;
  while (from < to) {
    const size_t slash = find_any(in, "/", from, to);
    const size_t next = slash < to ? slash + 1 : to;
    const size_t n = slash - from;
    if (n == 1 && in[from] == '.') {
      // dropped
    } else if (n == 2 && in.compare(from, 2, "..") == 0) {
      if (out->size() - root > 1) {
        size_t cut = out->size() - 1;
        while (cut > root && (*out)[cut - 1] != '/') cut--;
        out->resize(cut);
      }
    } else {
      out->append(in, from, next - from);
    }
    from = next;
  }
}

}  // namespace

std::string absolute_url(const std::string &base, const std::string &rel) {
  const Parts b = parts(base), r = parts(rel);
  const bool rel_scheme = r.authority > 0, rel_authority = r.path > r.authority, rel_path = r.query > r.path;
  // What of the base stays: up to the first part the line itself has.
  size_t keep = 0;
  bool simplify = false;
  if (r.authority == 0 && b.authority > keep) keep = b.authority;
  if (r.path == 0 && b.path > keep) {
    keep = b.path;  // the base's authority
    simplify = true;
  }
  if (r.query == 0 && b.query > keep) keep = b.query;
  if (r.fragment == 0 && b.fragment > keep) keep = b.fragment;
  if (r.end == 0 && b.end > keep) keep = b.end;
  std::string out = base.substr(0, keep) + rel.substr(0, r.path);
  bool base_path = b.query > b.path && keep <= b.path && r.path == 0 && !(rel_path && rel[r.path] == '/');
  size_t base_end = b.query;
  if (base_path && rel_path)
    while (base_end > b.path && base[base_end - 1] != '/') base_end--;
  if (keep > b.path || rel_scheme) simplify = false;
  if (rel_authority) simplify = true;
  if (!base_path && !rel_path) simplify = false;
  if (simplify) {
    out += '/';
    const size_t root = out.size();
    if (base_path) append_path(&out, root, base, b.path, base_end);
    if (rel_path) append_path(&out, root, rel, r.path, r.query);
  } else {
    if (base_path) out.append(base, b.path, base_end - b.path);
    out.append(rel, r.path, r.query - r.path);
  }
  return out + rel.substr(r.query);
}

}  // namespace dax::ff
