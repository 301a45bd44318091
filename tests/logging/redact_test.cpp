#include "logging/redact.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ulvaro::logging::LineRedactor;
using ulvaro::logging::redact_secrets;

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

class Redact : public testing::TestWithParam<Case> {};

TEST_P(Redact, ReplacesOnlyTheValues) {
    EXPECT_EQ(redact_secrets(GetParam().in), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Redact,
    testing::Values(
        Case{"assignment", "token=abc123", "token=[REDACTED]"},
        Case{"each_keyword",
             "api_key=1 api-key=2 api key=3 apikey=4 password=5 passphrase=6 secret=7",
             "api_key=[REDACTED] api-key=[REDACTED] api key=[REDACTED] apikey=[REDACTED] "
             "password=[REDACTED] passphrase=[REDACTED] secret=[REDACTED]"},
        Case{"any_case_keeps_keyword_case", "PassWord: Hunter2", "PassWord: [REDACTED]"},
        Case{"api_key_two_spaces_is_not_the_keyword", "api  key=x", "api  key=x"},
        Case{"value_ends_at_comma", "token=abc,next=1", "token=[REDACTED],next=1"},
        Case{"value_ends_at_brackets", "{secret:abc} [token=x]",
             "{secret:[REDACTED]} [token=[REDACTED]]"},
        Case{"letters_before_a_name_ending", "mytoken=abc 1token=abc",
             "mytoken=[REDACTED] 1token=[REDACTED]"},
        Case{"letter_before_keyword_with_blank", "mytoken is here", "mytoken is here"},
        Case{"underscore_before_counts", "my_token=abc", "my_token=[REDACTED]"},
        Case{"hyphen_before_counts", "x-api-key: abc", "x-api-key: [REDACTED]"},
        Case{"later_occurrence_after_non_qualifying", "tokens are fine, token=abc",
             "tokens are fine, token=[REDACTED]"},
        Case{"space_is_a_separator", "the token is here", "the token [REDACTED] here"},
        Case{"tab_and_mixed_separators", "secret\t:= abc", "secret\t:= [REDACTED]"},
        Case{"double_quotes_keep_spaces", "password=\"a b c\" rest",
             "password=\"[REDACTED]\" rest"},
        Case{"single_quotes", "secret='x y'", "secret='[REDACTED]'"},
        Case{"unclosed_quote_runs_to_end", "password=\"a b c", "password=\"[REDACTED]"},
        Case{"empty_quotes_skipped", "password=\"\" token=x", "password=\"\" token=[REDACTED]"},
        Case{"only_separators_to_end", "token = :", "token = :"},
        Case{"keyword_at_end", "token", "token"},
        Case{"empty_value_skipped_next_redacted", "token=,password=abc",
             "token=,password=[REDACTED]"},
        Case{"two_assignments", "token=a secret=b", "token=[REDACTED] secret=[REDACTED]"},
        Case{"same_keyword_twice", "token=a token=b", "token=[REDACTED] token=[REDACTED]"},
        Case{"value_ends_at_line_feed", "token=abc\nnext", "token=[REDACTED]\nnext"},
        Case{"value_ends_at_cr_ff", "token=a\rb secret=c\fd",
             "token=[REDACTED]\rb secret=[REDACTED]\fd"},
        Case{"replacement_text_not_rescanned", "token=token=x", "token=[REDACTED]"},
        Case{"earliest_start_wins", "secret=a token=b", "secret=[REDACTED] token=[REDACTED]"},
        Case{"non_ascii_does_not_end_value", "token=\xC3\xA9t\xC3\xA9 x", "token=[REDACTED] x"},
        Case{"non_ascii_before_keyword_counts_as_boundary", "\xC3\xA9token=x",
             "\xC3\xA9token=[REDACTED]"},
        Case{"non_ascii_uppercase_not_folded", "TOK\xC3\x89N=x", "TOK\xC3\x89N=x"},
        Case{"invalid_bytes_pass_through", "\xFF\xFEtoken=\xFF\xFE y",
             "\xFF\xFEtoken=[REDACTED] y"},
        Case{"no_keyword", "nothing to see", "nothing to see"}, Case{"empty", "", ""},
        // Secret names and forms beyond the bare keywords.
        Case{"keyword_inside_upper_name", "export AWS_SECRET_ACCESS_KEY=wJalr/K7MDENG",
             "export AWS_SECRET_ACCESS_KEY=[REDACTED]"},
        Case{"keyword_glued_in_upper_name", "PGPASSWORD=hunter2 psql",
             "PGPASSWORD=[REDACTED] psql"},
        Case{"pass_as_a_part", "DB_PASS=hunter2", "DB_PASS=[REDACTED]"},
        Case{"private_key", "private_key=abc", "private_key=[REDACTED]"},
        Case{"passwd", "passwd=abc", "passwd=[REDACTED]"},
        Case{"camel_case_part", "dbPassword: abc", "dbPassword: [REDACTED]"},
        Case{"json_key", R"({"password":"a b","user":"me"})",
             R"({"password":"[REDACTED]","user":"me"})"},
        Case{"bearer_credential", "Authorization: Bearer eyJhbGciOi.x",
             "Authorization: Bearer [REDACTED]"},
        Case{"quoted_header", "curl -H 'Authorization: Bearer abc' https://x",
             "curl -H 'Authorization: Bearer [REDACTED]' https://x"},
        Case{"authorization_bare", "authorization=abc", "authorization=[REDACTED]"},
        Case{"url_user_info", "git clone https://user:ghp_tok@github.com/a/b",
             "git clone https://user:[REDACTED]@github.com/a/b"},
        Case{"url_without_password", "https://user@host/x https://host:8080/x",
             "https://user@host/x https://host:8080/x"},
        Case{"sshpass_separate", "sshpass -p hunter2 ssh -p 2222 me@host",
             "sshpass -p [REDACTED] ssh -p 2222 me@host"},
        Case{"sshpass_glued_quoted", "sshpass -v -p'a b' ssh host",
             "sshpass -v -p'[REDACTED]' ssh host"},
        Case{"mysql_glued", "mysql -u root -phunter2 db", "mysql -u root -p[REDACTED] db"},
        Case{"mysql_path_and_prompt", "/usr/bin/mysqldump -p db; ls -phunter",
             "/usr/bin/mysqldump -p db; ls -phunter"},
        Case{"word_parts_are_not_keywords",
             "max_tokens=5 mytokens: 3 bypass=1 tokenizer=bpe passwords: 2 secretary=x",
             "max_tokens=5 mytokens: 3 bypass=1 tokenizer=bpe passwords: 2 secretary=x"},
        Case{"names_ending_in_a_secret_word",
             "xpassword=hunter2SECRET GHTOKEN=a dbpasswd: b myApiKey=c TOPSECRET=d",
             "xpassword=[REDACTED] GHTOKEN=[REDACTED] dbpasswd: [REDACTED] myApiKey=[REDACTED] "
             "TOPSECRET=[REDACTED]"},
        Case{"pwd_after_another_part", "MYSQL_PWD=hunter2 mysql -u root",
             "MYSQL_PWD=[REDACTED] mysql -u root"},
        Case{"pwd_alone_is_the_directory", "PWD=/home/me OLDPWD=/tmp", "PWD=/home/me OLDPWD=/tmp"},
        Case{"secret_options", "x --passwd hunter2 --db-password 'a b' --client-secret=c",
             "x --passwd [REDACTED] --db-password '[REDACTED]' --client-secret=[REDACTED]"},
        Case{"options_that_name_no_secret",
             "x --password-stdin -u me --token-file f --private-key ~/.ssh/id --password",
             "x --password-stdin -u me --token-file f --private-key ~/.ssh/id --password"},
        Case{"name_without_assignment", "AWS_SECRET_ACCESS_KEY is set",
             "AWS_SECRET_ACCESS_KEY is set"},
        // Clients that take a secret among their words.
        Case{"double_blank_before_the_value", "docker login -u me -p  hunter2",
             "docker login -u me -p  [REDACTED]"},
        Case{"docker_login", "docker login -u me -p hunter2 registry.example.com",
             "docker login -u me -p [REDACTED] registry.example.com"},
        Case{"docker_login_long_forms", "docker login --password=hunter2; podman login -phunter2",
             "docker login --password=[REDACTED]; podman login -p[REDACTED]"},
        Case{"docker_other_commands", "docker ps; docker run -p 8080:80 img; docker login -u me",
             "docker ps; docker run -p 8080:80 img; docker login -u me"},
        Case{"curl_user_password", "curl -u admin:hunter2 https://x",
             "curl -u admin:[REDACTED] https://x"},
        Case{"curl_user_password_forms", "curl --user 'a:b c' -uroot:pw --proxy-user=p:q x",
             "curl --user 'a:[REDACTED]' -uroot:[REDACTED] --proxy-user=p:[REDACTED] x"},
        Case{"curl_user_alone", "curl -u alice https://x", "curl -u alice https://x"},
        Case{"redis_cli", "redis-cli -h db -a hunter2 ping", "redis-cli -h db -a [REDACTED] ping"},
        Case{"htpasswd_batch", "htpasswd -b .htpasswd user hunter2",
             "htpasswd -b .htpasswd user [REDACTED]"},
        Case{"htpasswd_batch_to_stdout", "htpasswd -nbB user hunter2 > f",
             "htpasswd -nbB user [REDACTED] > f"},
        Case{"htpasswd_prompting", "htpasswd -c .htpasswd user", "htpasswd -c .htpasswd user"},
        Case{"aws_configure_secret", "aws configure set aws_secret_access_key wJalrXUtnFEMI",
             "aws configure set aws_secret_access_key [REDACTED]"},
        Case{"aws_configure_other", "aws configure set region eu-west-1 --profile p",
             "aws configure set region eu-west-1 --profile p"},
        Case{"npm_auth_token", "npm config set //registry.example.com/:_authToken npm_abc",
             "npm config set //registry.example.com/:_authToken [REDACTED]"},
        Case{"npm_auth_assignment", "pnpm config set //h/:_auth=dXNlcjpwYXNz",
             "pnpm config set //h/:_auth=[REDACTED]"},
        Case{"npm_other_setting", "npm config set registry https://r.example.com",
             "npm config set registry https://r.example.com"},
        Case{"az_login", "az login -u me@example.com -p hunter2; az login --password=pw",
             "az login -u me@example.com -p [REDACTED]; az login --password=[REDACTED]"},
        Case{"az_other_commands", "az group list -p x", "az group list -p x"},
        Case{"openssl_key_and_pass",
             "openssl enc -aes-256-cbc -k hunter2 -in f; openssl rsa -passin pass:pw -passout "
             "env:PW -pass file:f -in k",
             "openssl enc -aes-256-cbc -k [REDACTED] -in f; openssl rsa -passin pass:[REDACTED] "
             "-passout env:PW -pass file:f -in k"},
        Case{"ssh_keygen_passphrases", "ssh-keygen -p -P old -N new -f k; ssh-keygen -Nhunter2",
             "ssh-keygen -p -P [REDACTED] -N [REDACTED] -f k; ssh-keygen -N[REDACTED]"},
        Case{"ssh_keygen_empty_passphrase", "ssh-keygen -q -t ed25519 -N '' -f k",
             "ssh-keygen -q -t ed25519 -N '' -f k"},
        Case{"zip_passwords", "zip -P hunter2 -r a.zip d; unzip -P pw a.zip; zip -r b.zip d",
             "zip -P [REDACTED] -r a.zip d; unzip -P [REDACTED] a.zip; zip -r b.zip d"},
        Case{"seven_zip_glued", "7z a -phunter2 -mhe=on a.7z d; 7z x -p a.7z",
             "7z a -p[REDACTED] -mhe=on a.7z d; 7z x -p a.7z"},
        Case{"smbclient_user_password",
             "smbclient //srv/s -U alice%hunter2; smbclient -Ubob%pw //s/x",
             "smbclient //srv/s -U alice%[REDACTED]; smbclient -Ubob%[REDACTED] //s/x"},
        Case{"smbclient_user_alone", "smbclient -U alice //srv/s", "smbclient -U alice //srv/s"},
        Case{"ldap_bind_passwords",
             "ldapsearch -x -D cn=admin -w hunter2 -b dc=x; ldapadd -wpw -f a; ldappasswd -a old "
             "-s new",
             "ldapsearch -x -D cn=admin -w [REDACTED] -b dc=x; ldapadd -w[REDACTED] -f a; "
             "ldappasswd -a [REDACTED] -s [REDACTED]"},
        Case{"ldap_prompting", "ldapsearch -x -W -s sub -b dc=x",
             "ldapsearch -x -W -s sub -b dc=x"},
        Case{"vault_login_token", "vault login s.abc123; vault login -no-print hvs.short",
             "vault login [REDACTED]; vault login -no-print [REDACTED]"},
        Case{"vault_login_without_token", "vault login -method=userpass username=me; vault login -",
             "vault login -method=userpass username=me; vault login -"},
        Case{"echoed_into_password_readers",
             "echo hunter2 | sudo -S apt update; echo -n 'a b' | sudo -kS id; "
             "printf 'pw\\n' | passwd --stdin me; echo me:pw | chpasswd; "
             "echo pw | sudo -u root --stdin id; echo tok | docker login --password-stdin",
             "echo [REDACTED] | sudo -S apt update; echo -n [REDACTED] | sudo -kS id; "
             "printf [REDACTED] | passwd --stdin me; echo [REDACTED] | chpasswd; "
             "echo [REDACTED] | sudo -u root --stdin id; echo [REDACTED] | docker login "
             "--password-stdin"},
        Case{
            "echoed_into_other_programs",
            "echo hi | sudo tee f; echo hi | sudo -u S id; echo hi || sudo -S id; echo | sudo -S x",
            "echo hi | sudo tee f; echo hi | sudo -u S id; echo hi || sudo -S id; echo | sudo -S "
            "x"},
        Case{"service_key_variable", "export STRIPE_KEY=rk_abc", "export STRIPE_KEY=[REDACTED]"},
        // Well-known token shapes on their own.
        Case{"github_tokens",
             "echo ghp_0123456789abcdefghijABCDEFGHIJ012345 gho_abcdefghij0123456789xyz",
             "echo ghp_[REDACTED] gho_[REDACTED]"},
        Case{"github_fine_grained", "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuv",
             "github_pat_[REDACTED]"},
        Case{"openai_anthropic",
             "x sk-proj-abcdefghij0123456789AB sk-ant-api03-abcdefghij0123456789",
             "x sk-[REDACTED] sk-[REDACTED]"},
        Case{"stripe", "export STRIPE=sk_live_51Habcdefghij", "export STRIPE=sk_live_[REDACTED]"},
        Case{"slack", "SLACK=xoxb-1234567890-abcdefghij", "SLACK=xoxb-[REDACTED]"},
        Case{"aws_key_id", "key AKIAIOSFODNN7EXAMPLE.", "key AKIA[REDACTED]."},
        Case{"vault_tokens", "VAULT=s.abcdefghijklmnopqrstuvwx hvs.CAESIabcdefghij0123456789",
             "VAULT=s.[REDACTED] hvs.[REDACTED]"},
        Case{"gitlab_google_npm",
             "glpat-abcdefghij0123456789 AIzaSyA-abcdefghijklmnopqrstuvwxyz0123 "
             "npm_abcdefghijklmnopqrstuvwxyz0123456789",
             "glpat-[REDACTED] AIza[REDACTED] npm_[REDACTED]"},
        Case{"json_web_token", "jwt=x eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc-_def rest",
             "jwt=x [REDACTED] rest"},
        Case{"unsigned_json_web_token", "t eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. x",
             "t [REDACTED] x"},
        Case{"sendgrid", "SG.abcdefghijklmnop_qrstu.abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG",
             "SG.[REDACTED]"},
        Case{"new_shapes_too_short_or_inside_words",
             "npm_config_cache=/x npm_package_version glpat-short AIzaShort eyJhbGci.notjson "
             "eyJa.eyJb SG.foo.bar xeyJabc.eyJabc.x",
             "npm_config_cache=/x npm_package_version glpat-short AIzaShort eyJhbGci.notjson "
             "eyJa.eyJb SG.foo.bar xeyJabc.eyJabc.x"},
        Case{"pgp_private_key_block",
             "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----",
             "-----BEGIN PGP PRIVATE KEY BLOCK-----[REDACTED]-----END PGP PRIVATE KEY BLOCK-----"},
        Case{"private_key_block",
             "echo '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA\n-----END OPENSSH PRIVATE "
             "KEY-----' > k",
             "echo '-----BEGIN OPENSSH PRIVATE KEY-----[REDACTED]-----END OPENSSH PRIVATE "
             "KEY-----' > k"},
        Case{"private_key_without_end", "-----BEGIN RSA PRIVATE KEY-----MIIE",
             "-----BEGIN RSA PRIVATE KEY-----[REDACTED]"},
        Case{"shapes_too_short_or_inside_words",
             "pip install sk-learn-and-some-more-words; ls s.txt; ghp_short; "
             "mask-abcdefghij0123456789abc AKIAIOSFODNN7EXAMPLEX -----BEGIN PUBLIC KEY-----MII",
             "pip install sk-learn-and-some-more-words; ls s.txt; ghp_short; "
             "mask-abcdefghij0123456789abc AKIAIOSFODNN7EXAMPLEX -----BEGIN PUBLIC KEY-----MII"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Lines given to one redactor in turn, as a child's output arrives; with
// `last_cut` the last line was cut off at its end.
struct LinesCase {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
    bool last_cut = false;
};

class RedactLines : public testing::TestWithParam<LinesCase> {};

TEST_P(RedactLines, FollowsKeyBlocksAndCuts) {
    LineRedactor redactor;
    std::vector<std::string> out;
    for (std::size_t k = 0; k < GetParam().in.size(); ++k)
        out.push_back(redactor.redact(GetParam().in[k],
                                      GetParam().last_cut && k + 1 == GetParam().in.size()));
    EXPECT_EQ(out, GetParam().out);
}

const std::string kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
const std::string kEnd = "-----END OPENSSH PRIVATE KEY-----";

INSTANTIATE_TEST_SUITE_P(
    Table, RedactLines,
    testing::Values(
        LinesCase{
            "key_block_over_lines",
            {"start", kBegin, "b3BlbnNzaC1rZXktdjEAAAAA", "", "AAAA==", kEnd + " token=x", "after"},
            {"start", kBegin, "[REDACTED]", "", "[REDACTED]", kEnd + " token=[REDACTED]", "after"}},
        LinesCase{
            "key_ends_on_a_line_of_key",
            {"-----BEGIN EC PRIVATE KEY-----", "MHcCAQEE-----END EC PRIVATE KEY-----", "x"},
            {"-----BEGIN EC PRIVATE KEY-----", "[REDACTED]-----END EC PRIVATE KEY-----", "x"}},
        LinesCase{"unterminated_key_stays_redacted",
                  {"key: -----BEGIN RSA PRIVATE KEY-----MIIE", "abc", "token=1 later"},
                  {"key: -----BEGIN RSA PRIVATE KEY-----[REDACTED]", "[REDACTED]", "[REDACTED]"}},
        LinesCase{"key_block_in_one_line",
                  {kBegin + "\nb3Bl\n" + kEnd, "next"},
                  {kBegin + "[REDACTED]" + kEnd, "next"}},
        LinesCase{"public_key_and_certificate_shown",
                  {"-----BEGIN PUBLIC KEY-----", "MIIBIjAN", "-----END PUBLIC KEY-----",
                   "-----BEGIN CERTIFICATE-----", "MIIC"},
                  {"-----BEGIN PUBLIC KEY-----", "MIIBIjAN", "-----END PUBLIC KEY-----",
                   "-----BEGIN CERTIFICATE-----", "MIIC"}},
        // A token that runs into the cut counts as whole, whatever is left of it.
        LinesCase{"cut_github_token", {"x ghp_abc"}, {"x ghp_[REDACTED]"}, true},
        LinesCase{"cut_hyphenated_token", {"x sk-abcdef"}, {"x sk-[REDACTED]"}, true},
        LinesCase{"cut_aws_key_id", {"id AKIAIOSF"}, {"id AKIA[REDACTED]"}, true},
        LinesCase{"cut_vault_token", {"t s.abc"}, {"t s.[REDACTED]"}, true},
        LinesCase{"cut_gitlab_token", {"t glpat-abc"}, {"t glpat-[REDACTED]"}, true},
        LinesCase{"cut_json_web_token", {"t eyJhbGciOiJIUzI1NiJ9.eyJzd"}, {"t [REDACTED]"}, true},
        LinesCase{
            "cut_json_web_token_at_the_dot", {"t eyJhbGciOiJIUzI1NiJ9.e"}, {"t [REDACTED]"}, true},
        LinesCase{"cut_sendgrid_key", {"k SG.abcdefghijklmnopqrst.ab"}, {"k SG.[REDACTED]"}, true},
        LinesCase{"cut_url_password", {"git https://me:hunt"}, {"git https://me:[REDACTED]"}, true},
        LinesCase{"cut_value", {"password=\"hunter"}, {"password=\"[REDACTED]"}, true},
        // The same heads where the line really ends there are no tokens.
        LinesCase{
            "whole_line_heads",
            {"x ghp_abc", "x sk-abcdef", "id AKIAIOSF", "t s.abc", "t glpat-abc",
             "t eyJhbGciOiJIUzI1NiJ9.eyJzd", "k SG.abcdefghijklmnopqrst.ab", "git https://me:hunt"},
            {"x ghp_abc", "x sk-abcdef", "id AKIAIOSF", "t s.abc", "t glpat-abc",
             "t eyJhbGciOiJIUzI1NiJ9.eyJzd", "k SG.abcdefghijklmnopqrst.ab",
             "git https://me:hunt"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

}  // namespace
