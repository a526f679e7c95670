#pragma once
// Percent-encoding of values placed in request URLs.

#include <string>
#include <string_view>

namespace quelora::net {

// Encodes `value` for a URL query (name or value): letters, digits and "-_.~" stay, a space
// becomes "+", every other byte becomes "%XX".
std::string QueryEscape(std::string_view value);

// Encodes `value` as one URL path segment: letters, digits, "-_.~" and "$&+:=@" stay, every
// other byte (including "/", "?", ";", "," and space) becomes "%XX".
std::string PathEscape(std::string_view value);

}  // namespace quelora::net
