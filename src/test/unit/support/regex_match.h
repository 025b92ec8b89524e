/*
 * regex_match.h
 *    Matching against a POSIX extended regular expression, for tests whose
 *    expected output has varying parts (time stamps, process ids, addresses). Compiled once
 *    here, so that tests need not instantiate a regular-expression library of their own.
 */
#ifndef TEST_REGEX_MATCH_H
#define TEST_REGEX_MATCH_H

#include <string>
#include <vector>

/*
 * Whether all of text matches pattern. The texts of the pattern's parenthesised groups, in
 * order, go to *groups when it is given. An invalid pattern matches nothing.
 */
bool regex_full_match(const std::string &text, const std::string &pattern,
                      std::vector<std::string> *groups = nullptr);

/*
 * The text of the pattern's first parenthesised group in each match of the pattern in text,
 * left to right, matches not overlapping. An invalid pattern, or one without a group, finds
 * nothing.
 */
std::vector<std::string> regex_find_all(const std::string &text, const std::string &pattern);

#endif /* TEST_REGEX_MATCH_H */
