import { describe, expect, it } from "vitest";
import { classifyCommand } from "./classifier";

describe("classifyCommand", () => {
  it.each([
    ["rm -rf node_modules", "typed-confirmation", "Recursively forces file deletion."],
    ["sudo rm -fr /tmp/x", "typed-confirmation", "Recursively forces file deletion."],
    ["rm -Rf x", "typed-confirmation", "Recursively forces file deletion."],
    ["rm -vrf dist", "typed-confirmation", "Recursively forces file deletion."],
    ["rm -r build", "none", "No destructive pattern detected."],
    ["rm -f file", "none", "No destructive pattern detected."],
    ["rm -rfv dist", "none", "No destructive pattern detected."],
    ["format c:", "typed-confirmation", "Formats a filesystem or drive."],
    ["mkfs.ext4 /dev/sdb1", "typed-confirmation", "Formats a filesystem or drive."],
    ["git format-patch HEAD~1", "none", "No destructive pattern detected."],
    ["DROP TABLE users;", "typed-confirmation", "Permanently removes database data or structure."],
    ["git push --force-with-lease origin main", "confirm", "Rewrites history on a remote branch."],
    ["git push -f", "confirm", "Rewrites history on a remote branch."],
    ["git push origin main", "none", "No destructive pattern detected."],
    ["npm run deploy -- --env production", "confirm", "Targets a production environment."],
    ["publish to live", "confirm", "Targets a production environment."],
    ["Restart-Computer -Force", "confirm", "Stops or restarts a machine."],
    ["shutdown /s /t 0", "confirm", "Stops or restarts a machine."],
    ["git push origin main\n--force", "none", "No destructive pattern detected."],
    ["deploy\nproduction", "none", "No destructive pattern detected."],
    ["echo ok\nrm -rf x", "typed-confirmation", "Recursively forces file deletion."],
  ])("%j → %s", (command, level, reason) => {
    const r = classifyCommand(command);
    expect(r.level).toBe(level);
    expect(r.reason).toBe(reason);
    expect(r.confirmationText).toBe(level === "typed-confirmation" ? "RUN" : undefined);
  });
});
