#pragma once
// AI coding tools that run in a terminal: which are present, what agents,
// skills and commands their folders hold, and the check of a prompt.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/result.hpp"

namespace ulvaro::ai {

struct AiAdapter {
    std::string_view id;
    std::string_view name;
    std::string_view command;
    std::vector<std::string_view> envVars;
    std::vector<std::string_view> configPaths;
};

std::span<const AiAdapter> ai_adapters();

enum class AiCliStatus {
    Connected,
    Disconnected,
    Starting,
    Waiting,
    NeedsPermission,
    Error,
    Unsupported,
    NotDetected
};
std::string_view status_text(AiCliStatus s);

struct AiCapability {
    std::string category;  // "agent", "skill" or "command"
    std::string name;
    std::string description;
    std::string source;
    std::string invoke;
};

struct DetectedAiCli {
    std::string id;
    std::string name;
    std::string command;
    AiCliStatus status = AiCliStatus::NotDetected;
    std::vector<AiCapability> capabilities;
};

inline constexpr const char* kNoWorkingDirectory = "working directory does not exist";
inline constexpr const char* kEmptyPrompt = "prompt cannot be empty";

// "~/x" and "~\x" below the user's profile folder (the base when it cannot be
// resolved); other absolute paths as they are; relative ones below the base.
std::filesystem::path expand_home_path(std::string_view path, const std::filesystem::path& base);

Result<std::vector<std::filesystem::directory_entry>> read_dir_at(
    const std::filesystem::path& path);

bool is_duplicate_ai_entry(const AiCapability& a, const AiCapability& b);

// The "description:" line of a file's front matter, or empty.
std::string front_matter_description(std::string_view text);

// What detection looks at besides the file system.
struct DetectInputs {
    std::optional<std::string> path_var;               // PATH, when set
    std::vector<std::string> set_env_vars;             // the variables that are set
    std::string process_text;                          // the process list, any case
    std::optional<std::filesystem::path> profile_dir;  // the user's profile folder
};

// The inputs as this machine reports them right now.
DetectInputs current_inputs();

std::vector<DetectedAiCli> detect_ai_clis(const std::filesystem::path& cwd, const DetectInputs& in);
Result<std::vector<DetectedAiCli>> ai_detect(const std::string& cwd);
std::string write_detected_json(const std::vector<DetectedAiCli>& rows);

Result<std::string> ai_prepare_prompt(std::string_view adapter_id, std::string_view prompt);

}  // namespace ulvaro::ai

namespace ulvaro {
std::span<const cmd::CommandDef> ai_commands();
}
