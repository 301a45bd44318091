#pragma once
// Whole-file reads and writes with the system's error text.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::platform {

// A new file "<prefix><random>.tmp" in dir, private to the user, created
// exclusively (never an existing file, never through a link), holding all
// bytes, flushed to the device before success is reported, so a later rename
// cannot expose a half-written file after a crash; its path. A failed write
// removes the file: a cut file is never left behind.
Result<std::filesystem::path> write_temp_file(const std::filesystem::path& dir,
                                              std::string_view prefix, std::string_view bytes);

// The one safe way to replace a file: the bytes go whole to a new temporary
// sibling "<name>.<random>.tmp", which is then renamed over the file (a link
// there is replaced, not followed). On any failure the file keeps its
// previous content and the temporary is gone.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporaries that writes cut short by a crash left in dir: the
// regular files of our own making named "<name>.<random>.tmp" (replace_file)
// or "<kind>-<pid>-<random>.tmp" (scratch files), last changed at least `age`
// ago. Younger ones may be a write still under way in another process, and no
// other name is touched. Best effort: what cannot be removed stays.
void remove_stale_temp_files(const std::filesystem::path& dir, std::chrono::seconds age);

// Copies a file whole over another one through the safe writer: a failed
// copy leaves `to` as it was.
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` over `to` and makes the rename durable; a failed rename
// removes `from`.
Status rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// A new folder "<prefix><random>" in dir, private to the user and made
// exclusively (never an existing folder or a link); its path.
Result<std::filesystem::path> make_private_dir(const std::filesystem::path& dir,
                                               std::string_view prefix);

// Gives `from` the name `to` in one step unless that name is taken (by
// anything, a dangling link included): answers false then, and both stay
// as they were. Unlike a check before writing, nothing can take the name
// between the check and the move.
Result<bool> rename_unless_taken(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Creates an empty file private to the user when none exists yet, so that
// files others create there (a database) start out private too.
Status create_private_file(const std::filesystem::path& path);

// What we read whole (manifests, markers, configuration, layout, themes) is
// small; anything bigger is refused rather than held in memory.
inline constexpr std::size_t kReadLimit = 4u << 20;
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kFileTooLarge = "file is larger than 4 MiB";

// The whole content of a regular file (links followed). A FIFO, device or
// directory fails with kNotRegularFile without blocking, a file over
// kReadLimit with kFileTooLarge.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content of a file that holds UTF-8 text; empty when it cannot be
// read or is not valid UTF-8 (manifests and markers are simply skipped then).
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace ulvaro::platform
