#pragma once
// Logging: one spdlog logger per module-path target, all writing through the
// same sink. The sink is standard error, or a file named by the environment
// variable DROVMERE_LOG, written by a background writer thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace drovmere {

// The environment variable that names the log file.
inline constexpr const char* LOG_ENV_VAR = "DROVMERE_LOG";

// Where log lines go, decided from the variable's value: unset, empty or
// "stderr" in any letter case mean standard error (no path).
[[nodiscard]] std::optional<std::string> log_file_from_env(const char* value);

// Sets up the sink once from DROVMERE_LOG and installs the terminate hook
// that logs an escaping exception. Later calls do nothing. Main thread, before
// other threads log.
void init_logging();

// Sets up the sink once for `file` (standard error when absent). The file is
// opened for appending without blocking, and used only when it is a regular
// file or a character device. A file that cannot be opened or used is
// reported on standard error, naming the file and the reason, and the log
// uses standard error; so does a file whose writing fails later, after one
// line on standard error that says so.
void init_logging_to(const std::optional<std::string>& file);

// Sets up logging once with `sink` as the only destination (tests capture
// the log this way). Later calls do nothing until `shutdown_logging`.
void init_logging_to_sink(spdlog::sink_ptr sink);

// The logger of a module-path target such as "drovmere_plugin", created over
// the shared sink on first use. Any thread but the audio thread.
[[nodiscard]] std::shared_ptr<spdlog::logger> get_logger(std::string_view target);

// Writes out everything queued and stops the writer thread. Main thread, at
// the end of the run.
void shutdown_logging();

}  // namespace drovmere
