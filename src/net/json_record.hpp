#pragma once
// JSON <-> record mapping for the service's request and reply bodies.
//
// A record lists its JSON fields once, in declaration order:
//
//   struct Release {
//     std::string Name, Ctime;
//     static constexpr std::string_view kJsonName = "Release";
//     static constexpr auto JsonFields() {
//       return std::tuple{JsonField{"name", &Release::Name}, JsonField{"ctime", &Release::Ctime}};
//     }
//   };
//
// Encoding writes the fields in that order. Decoding follows the usual lenient rules of JSON
// decoders for records: an object key selects the field with exactly that key, else the first
// whose key matches without regard to ASCII letter case; unknown keys are ignored; null leaves
// a field as it was; a value of the wrong JSON type is an error (the rest is still decoded and
// the first such error is reported).
//
// Field types: std::string, bool, integers, double, std::vector of those, nested records.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/strings.hpp"

namespace quelora::net {

using Json = nlohmann::ordered_json;

template <class R, class M>
struct JsonField {
  std::string_view key;
  M R::*member;
};
// Spelled out for compilers without deduction for aggregates (the lint's clang 14).
template <class R, class M>
JsonField(std::string_view, M R::*) -> JsonField<R, M>;

template <class T>
concept JsonRecord = requires {
  { T::kJsonName } -> std::convertible_to<std::string_view>;
  T::JsonFields();
};

// Limits of a reply's decoded tree: far above the service's envelopes, far below what would
// exhaust memory.
inline constexpr size_t kMaxJsonDepth = 256;
inline constexpr size_t kMaxJsonValues = size_t{1} << 20;

// Parses a whole reply body. An empty body, or one that stops early, gives
// "unexpected end of JSON input"; other syntax errors name the offending byte and its offset.
// A body nested deeper than kMaxJsonDepth, or holding more than kMaxJsonValues values
// (strings and object keys, numbers, literals, arrays, objects), is refused before it is
// decoded: "JSON input nests deeper than 256 levels", "JSON input holds more than
// 1048576 values".
Result<Json> ParseJson(std::string_view text);

namespace detail {

// Collects the first type mismatch met while decoding.
struct DecodeState {
  std::string root;  // name of the outermost record
  std::string first_error;
  void Mismatch(const Json& value, std::string_view path, std::string_view type);
};

template <class T>
struct TypeName;
template <>
struct TypeName<std::string> {
  static std::string get() { return "string"; }
};
template <>
struct TypeName<bool> {
  static std::string get() { return "bool"; }
};
template <>
struct TypeName<double> {
  static std::string get() { return "float64"; }
};
template <std::integral T>
requires(!std::same_as<T, bool>) struct TypeName<T> {
  static std::string get() {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(8 * sizeof(T));
  }
};
template <class E>
struct TypeName<std::vector<E>> {
  static std::string get() { return "[]" + TypeName<E>::get(); }
};
template <JsonRecord T>
struct TypeName<T> {
  static std::string get() { return std::string(T::kJsonName); }
};

template <class T>
void DecodeValue(const Json& j, T& out, DecodeState& st, const std::string& path);

template <JsonRecord R>
void DecodeRecord(const Json& j, R& out, DecodeState& st, const std::string& path) {
  if (!j.is_object()) {
    st.Mismatch(j, path, TypeName<R>::get());
    return;
  }
  constexpr auto fields = R::JsonFields();
  constexpr size_t count = std::tuple_size_v<decltype(fields)>;
  const auto keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, count>{f.key...}; }, fields);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    size_t index = count;
    for (size_t i = 0; i < count && index == count; ++i) {
      if (keys[i] == key) index = i;
    }
    for (size_t i = 0; i < count && index == count; ++i) {
      if (base::EqualFoldAscii(keys[i], key)) index = i;
    }
    if (index == count) continue;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((i++ == index
                ? DecodeValue(*it, out.*(f.member), st,
                              path.empty() ? std::string(f.key) : path + "." + std::string(f.key))
                : void()),
           ...);
        },
        fields);
  }
}

template <class T>
void DecodeValue(const Json& j, T& out, DecodeState& st, const std::string& path) {
  if (j.is_null()) return;  // null leaves the field as it was
  if constexpr (std::same_as<T, std::string>) {
    if (j.is_string()) {
      out = j.get_ref<const std::string&>();
    } else {
      st.Mismatch(j, path, TypeName<T>::get());
    }
  } else if constexpr (std::same_as<T, bool>) {
    if (j.is_boolean()) {
      out = j.get<bool>();
    } else {
      st.Mismatch(j, path, TypeName<T>::get());
    }
  } else if constexpr (std::integral<T>) {
    using Lim = std::numeric_limits<T>;
    if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(Lim::max())) {
      out = static_cast<T>(j.get<uint64_t>());
    } else if (j.is_number_integer() && !j.is_number_unsigned() &&
               j.get<int64_t>() >= static_cast<int64_t>(Lim::min()) &&
               (j.get<int64_t>() < 0 ||
                static_cast<uint64_t>(j.get<int64_t>()) <= static_cast<uint64_t>(Lim::max()))) {
      out = static_cast<T>(j.get<int64_t>());
    } else {
      st.Mismatch(j, path, TypeName<T>::get());
    }
  } else if constexpr (std::floating_point<T>) {
    if (j.is_number()) {
      out = j.get<T>();
    } else {
      st.Mismatch(j, path, TypeName<T>::get());
    }
  } else if constexpr (JsonRecord<T>) {
    DecodeRecord(j, out, st, path);
  } else {
    // std::vector<E>: an array replaces the whole list.
    if (!j.is_array()) {
      st.Mismatch(j, path, TypeName<T>::get());
      return;
    }
    out.clear();
    out.resize(j.size());
    for (size_t k = 0; k < j.size(); ++k) DecodeValue(j[k], out[k], st, path);
  }
}

template <class T>
Json EncodeValue(const T& value) {
  if constexpr (JsonRecord<T>) {
    Json obj = Json::object();
    std::apply(
        [&](const auto&... f) {
          ((obj[std::string(f.key)] = EncodeValue(value.*(f.member))), ...);
        },
        T::JsonFields());
    return obj;
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, bool> ||
                       std::is_arithmetic_v<T>) {
    return Json(value);
  } else {
    Json arr = Json::array();
    for (const auto& e : value) arr.push_back(EncodeValue(e));
    return arr;
  }
}

}  // namespace detail

// Decodes an already parsed value into `out` (see the rules at the top).
template <JsonRecord T>
Result<void> DecodeJsonValue(const Json& value, T& out) {
  detail::DecodeState st{std::string(T::kJsonName), {}};
  if (!value.is_null()) detail::DecodeRecord(value, out, st, "");
  if (!st.first_error.empty()) return Fail(st.first_error);
  return {};
}

// Parses `text` and decodes it into `out`.
template <JsonRecord T>
Result<void> DecodeJson(std::string_view text, T& out) {
  Result<Json> parsed = ParseJson(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return DecodeJsonValue(*parsed, out);
}

// The record as a JSON object with its keys in declaration order.
template <JsonRecord T>
Json EncodeJson(const T& record) {
  return detail::EncodeValue(record);
}

}  // namespace quelora::net
