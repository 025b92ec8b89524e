/*
 * regex_match.cpp
 *    Matching with the C library's POSIX regular expressions.
 */
#include "regex_match.h"

#include <regex.h>

bool
regex_full_match(const std::string &text, const std::string &pattern,
                 std::vector<std::string> *groups)
{
    /* Anchored at both ends; the outer group is the whole match and is not reported. */
    std::string anchored = "^(" + pattern + ")$";
    regex_t compiled;
    /* Without groups to report, the matcher need not track positions (much faster). */
    int flags = REG_EXTENDED | (groups == nullptr ? REG_NOSUB : 0);
    if (regcomp(&compiled, anchored.c_str(), flags) != 0)
        return false;

    std::vector<regmatch_t> matches(groups != nullptr ? compiled.re_nsub + 1 : 0);
    bool matched = regexec(&compiled, text.c_str(), matches.size(), matches.data(), 0) == 0;
    if (matched && groups != nullptr) {
        groups->clear();
        for (size_t i = 2; i < matches.size(); i++) {
            if (matches[i].rm_so < 0)
                groups->push_back("");
            else
                groups->push_back(text.substr(matches[i].rm_so, matches[i].rm_eo - matches[i].rm_so));
        }
    }
    regfree(&compiled);
    return matched;
}

std::vector<std::string>
regex_find_all(const std::string &text, const std::string &pattern)
{
    std::vector<std::string> found;
    regex_t compiled;
    if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED) != 0)
        return found;
    if (compiled.re_nsub >= 1) {
        regmatch_t matches[2];
        size_t offset = 0;
        /* After the first match, "^" no longer matches at the search's start. */
        int flags = 0;
        while (offset <= text.size() &&
               regexec(&compiled, text.c_str() + offset, 2, matches, flags) == 0) {
            if (matches[1].rm_so >= 0)
                found.push_back(text.substr(offset + matches[1].rm_so,
                                            matches[1].rm_eo - matches[1].rm_so));
            /* An empty match moves on by one character, so the search always advances. */
            offset += matches[0].rm_eo > 0 ? matches[0].rm_eo : 1;
            flags = REG_NOTBOL;
        }
    }
    regfree(&compiled);
    return found;
}
