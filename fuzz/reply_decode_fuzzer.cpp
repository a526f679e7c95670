// libFuzzer target: arbitrary bytes as a service reply, through the JSON decode into the
// release-list records and on to the table a terminal would show. Every input must end in a
// table or a decode error: no crash, no abort, no leak, no exception; a number-like cell of
// any length is fine; and the terminal form holds no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "net/json_record.hpp"
#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace {

// clang 14 cannot deduce an aggregate's template arguments, hence the explicit JsonField types.
template <class R, class M>
using Field = quelora::net::JsonField<R, M>;

// The shape of the release-list reply (cmd/release/releases.hpp), without the command layer.
struct Release {
  std::string Name;
  std::string Ctime;
  static constexpr std::string_view kJsonName = "Release";
  static constexpr auto JsonFields() {
    return std::tuple{Field<Release, std::string>{"name", &Release::Name},
                      Field<Release, std::string>{"ctime", &Release::Ctime}};
  }
};

struct Reply {
  int64_t Code = 0;
  std::string Msg;
  std::vector<Release> Data;
  static constexpr std::string_view kJsonName = "ReleaseResponseData";
  static constexpr auto JsonFields() {
    return std::tuple{Field<Reply, int64_t>{"code", &Reply::Code},
                      Field<Reply, std::string>{"msg", &Reply::Msg},
                      Field<Reply, std::vector<Release>>{"data", &Reply::Data}};
  }
};

bool HasControl(const std::string& s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Reply reply;
  auto decoded = net::DecodeJson(body, reply);
  if (!decoded) {
    // Decode errors are the tool's own words: never the JSON library's internal ones.
    if (decoded.error().message().find("json.exception") != std::string::npos) std::abort();
    return 0;
  }
  std::vector<std::vector<std::string>> rows;
  for (const Release& r : reply.Data) {
    rows.push_back({util::EscapeControlChars(r.Name), util::EscapeControlChars(r.Ctime)});
  }
  const std::string table = util::RenderTable({"Release", "Create time"}, rows);
  if (HasControl(table)) std::abort();
  return 0;
}
