#pragma once
// When a failed request is tried again, and after how long: the judgement every caller of the
// service shares (release calls, release files, the bundle), and the pace of the calls that are
// safe to repeat.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "service/context.hpp"
#include "util/retry.hpp"

namespace quelora::service {

// The longest wait a Retry-After header gets.
inline constexpr int64_t kMaxRetryAfterSeconds = 60;

// Whether to try again after `error`, and how long to wait first. Not again: network failures
// that trying again cannot mend (net::IsLasting) and 4xx replies but 408 and 429. A 429 or 503
// with Retry-After waits what it asks (at most kMaxRetryAfterSeconds), said at Info level with
// `what` ("the upload of a.js.map"); `now` reads a Retry-After date.
util::RetryVerdict JudgeRequestFailure(const Error& error, std::string_view what,
                                       const util::ClockFunc& now);

// Attempts of a call that is safe to repeat (a second `new` finds the release there, which
// counts as done).
inline constexpr int kIdempotentCallAttempts = 3;

// Runs `call` up to kIdempotentCallAttempts times while it fails in a way that may pass (a
// refused or reset connection, a 502, 503 or 504 reply), with pauses of 1, then 2 s (or what a
// 503's Retry-After asks), each said at Info level with `what` ("creating the release").
Result<void> RetryIdempotent(const std::function<Result<void>()>& call, const char* what,
                             const Context& context);

}  // namespace quelora::service
