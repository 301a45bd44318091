import { describe, expect, it } from "vitest";
import { classifyCommand } from "./classifier";

const RM = "Recursively forces file deletion.";
const PUSH = "Rewrites history on a remote branch.";
const NONE = "No destructive pattern detected.";

describe("classifyCommand", () => {
  it.each([
    // rm: both flags, however they are spelled, wherever rm is the program run.
    ["rm -rf node_modules", "typed-confirmation", RM],
    ["sudo rm -fr /tmp/x", "typed-confirmation", RM],
    ["rm -Rf x", "typed-confirmation", RM],
    ["rm -vrf dist", "typed-confirmation", RM],
    ["rm -rfv dist", "typed-confirmation", RM],
    ["rm -r -f x", "typed-confirmation", RM],
    ["rm -R -f x", "typed-confirmation", RM],
    ["rm --recursive --force x", "typed-confirmation", RM],
    ["rm --rec --f x", "typed-confirmation", RM],
    ["rm -r --force=x y", "typed-confirmation", RM],
    ["rm x -rf", "typed-confirmation", RM],
    ["rm -r x -f", "typed-confirmation", RM],
    ['rm "-rf" x', "typed-confirmation", RM],
    ["r\\m $'-\\x72f' x", "typed-confirmation", RM],
    ["/bin/rm -rf x", "typed-confirmation", RM],
    ["command rm -rf x", "typed-confirmation", RM],
    ["env X=1 rm -rf x", "typed-confirmation", RM],
    ["env -i -u HOME -- PATH=/bin rm -rf x", "typed-confirmation", RM],
    ["env -S 'rm -rf' x", "typed-confirmation", RM],
    ["X=1 2>/dev/null rm -rf x", "typed-confirmation", RM],
    ["sudo -u root -E rm -rf x", "typed-confirmation", RM],
    ["nohup nice -n 5 timeout -s KILL 10 rm -rf x", "typed-confirmation", RM],
    ["cd x; rm -rf y", "typed-confirmation", RM],
    ["make && rm -rf y", "typed-confirmation", RM],
    ["false || rm -rf y", "typed-confirmation", RM],
    ["ls | xargs -n 1 rm -rf", "typed-confirmation", RM],
    ["echo ok\nrm -rf x", "typed-confirmation", RM],
    ["(cd x && rm -rf y)", "typed-confirmation", RM],
    ["if true; then rm -rf x; fi", "typed-confirmation", RM],
    ['echo "$(rm -rf x)"', "typed-confirmation", RM],
    ["echo `rm -rf x`", "typed-confirmation", RM],
    ["bash -c 'cd /tmp && rm -rf x'", "typed-confirmation", RM],
    ["sh -ec \"rm -rf x\"", "typed-confirmation", RM],
    ["eval 'rm -rf x'", "typed-confirmation", RM],
    ["find . -name build -exec rm -rf {} +", "typed-confirmation", RM],
    ["ssh -p 22 host rm -rf /srv/x", "typed-confirmation", RM],
    ["RM -RF x", "typed-confirmation", RM],
    // Near misses: rm not run, one flag only, or a file named like a flag.
    ["rm -r build", "none", NONE],
    ["rm -f file", "none", NONE],
    ["rm file", "none", NONE],
    ["rm -f -- -r", "none", NONE],
    ["rm -- -rf", "none", NONE],
    ["rm --reference=x -f y", "none", NONE],
    ["echo rm -rf", "none", NONE],
    ['git commit -m "rm -rf"', "none", NONE],
    ["grep -r foo", "none", NONE],
    ["grep -rf patterns .", "none", NONE],
    ["command -v rm -rf", "none", NONE],
    ["bash script.sh rm -rf", "none", NONE],
    ["echo 'x; rm -rf y'", "none", NONE],
    ["cat <<< 'rm -rf x'", "none", NONE],
    ["farm -rf x", "none", NONE],
    // The other typed rules, as written.
    ["format c:", "typed-confirmation", "Formats a filesystem or drive."],
    ["mkfs.ext4 /dev/sdb1", "typed-confirmation", "Formats a filesystem or drive."],
    ["git format-patch HEAD~1", "none", NONE],
    ["DROP TABLE users;", "typed-confirmation", "Permanently removes database data or structure."],
    ['psql -c "drop database app"', "typed-confirmation", "Permanently removes database data or structure."],
    // git push: a forcing option anywhere before "--".
    ["git push --force-with-lease origin main", "confirm", PUSH],
    ["git push --force-with-lease=main:abc123 origin main", "confirm", PUSH],
    ["git push -f", "confirm", PUSH],
    ["git push --force", "confirm", PUSH],
    ["git push origin main --force", "confirm", PUSH],
    ["git push -uf origin main", "confirm", PUSH],
    ["git -C repo -c push.default=current push -f", "confirm", PUSH],
    ["sudo -u deploy git push origin +main --force", "confirm", PUSH],
    ["git fetch && git push -f", "confirm", PUSH],
    ["git push \\\n  --force", "confirm", PUSH],
    ["git push origin main", "none", NONE],
    ["git push origin feature-f", "none", NONE],
    ["git push -o f origin main", "none", NONE],
    ["git push --repo -f", "none", NONE],
    ["git push --force-if-includes origin main", "none", NONE],
    ["git push origin main -- -f", "none", NONE],
    ["git push origin main && rm -f x", "none", NONE],
    ["git commit -m 'git push -f'", "none", NONE],
    ["git push origin main\n--force", "none", NONE],
    // The other plain rules, as written.
    ["npm run deploy -- --env production", "confirm", "Targets a production environment."],
    ["publish to live", "confirm", "Targets a production environment."],
    ["deploy\nproduction", "none", NONE],
    ["Restart-Computer -Force", "confirm", "Stops or restarts a machine."],
    ["shutdown /s /t 0", "confirm", "Stops or restarts a machine."],
  ])("%j → %s", (command, level, reason) => {
    const r = classifyCommand(command);
    expect(r.level).toBe(level);
    expect(r.reason).toBe(reason);
    expect(r.confirmationText).toBe(level === "typed-confirmation" ? "RUN" : undefined);
  });
});
