#include "service/retry.hpp"

#include <algorithm>

#include "logger/logger.hpp"
#include "net/network_error.hpp"
#include "net/request_error.hpp"

namespace quelora::service {

util::RetryVerdict JudgeRequestFailure(const Error& error, std::string_view what,
                                       const util::ClockFunc& now) {
  if (const net::NetworkError* e = net::NetworkErrorOf(error); e != nullptr && net::IsLasting(*e)) {
    return {false, std::nullopt};
  }
  const int status = net::HttpStatusOf(error);
  // A refusal of the request itself stays a refusal; 408 (too slow) and 429 (too many) do not.
  if (status >= 400 && status < 500 && status != 408 && status != 429) return {false, std::nullopt};
  if (status == 429 || status == 503) {
    const std::optional<int64_t> asked =
        util::RetryAfterSeconds(net::RetryAfterOf(error), now ? now() : util::SystemNow());
    if (asked) {
      const int64_t wait = std::min(*asked, kMaxRetryAfterSeconds);
      logger::Info("the service is busy (", status, ") and asks to wait ", wait, " s before ", what,
                   " is tried again");
      return {true, wait};
    }
  }
  return {true, std::nullopt};
}

Result<void> RetryIdempotent(const std::function<Result<void>()>& call, const char* what,
                             const Context& context) {
  util::RetryOption retry;
  retry.Name = what;
  retry.Retries = kIdempotentCallAttempts - 1;
  retry.Schedule = [](int attempt) { return int64_t{attempt} + 1; };
  auto judge = [&](const Error& error, int attempt) -> util::RetryVerdict {
    const net::NetworkError* e = net::NetworkErrorOf(error);
    const int status = net::HttpStatusOf(error);
    const bool passing = (e != nullptr && (e->Kind == net::NetworkFailure::Refused ||
                                           e->Kind == net::NetworkFailure::Reset)) ||
                         status == 502 || status == 503 || status == 504;
    if (!passing) return {false, std::nullopt};
    util::RetryVerdict verdict = JudgeRequestFailure(error, what, context.Now);
    if (!verdict.PauseSeconds) verdict.PauseSeconds = retry.Schedule(attempt);
    logger::Info(what, " failed (",
                 e != nullptr ? e->Reason : "statusCode: " + std::to_string(status),
                 "), trying again in ", *verdict.PauseSeconds, " s");
    return verdict;
  };
  return util::RunWithRetry([&](int) { return call(); }, retry, nullptr, context.Sleep,
                            util::JudgeFunc<Error>(judge));
}

}  // namespace quelora::service
