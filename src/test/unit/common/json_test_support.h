/*
 * json_test_support.h
 *    Helpers of the JSON lexer and parser tests, shared by the server-build and client-build
 *    programs: callbacks that record what the parsers deliver, parsing a text whole or cut
 *    into chunks, and a buffer whose end is followed by an unreadable page, so that any
 *    read past the input faults at once.
 */
#ifndef TEST_JSON_TEST_SUPPORT_H
#define TEST_JSON_TEST_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/jsonapi.h"
#include "mb/qz_wchar.h"

/* The callbacks' record: one line per callback. */
struct JsonEvents
{
    std::vector<std::string> lines;
    bool free_copies = true; /* the callbacks own the copies (context does not) */
    int fail_after = -1;     /* return JSON_SEM_ACTION_FAILED from this callback on */
    std::vector<const char *> open_fields; /* field names as field start got them */
    bool field_pointers_match = true;
};

static inline JsonParseErrorType
json_event(JsonEvents *events, const std::string &line)
{
    events->lines.push_back(line);
    if (events->fail_after >= 0 && (int) events->lines.size() > events->fail_after)
        return JSON_SEM_ACTION_FAILED;
    return JSON_SUCCESS;
}

static inline std::string
json_text_or_null(const char *text)
{
    return text != nullptr ? std::string(text) : std::string("(null)");
}

static inline JsonParseCallbacks
json_recording_callbacks(JsonEvents *events)
{
    JsonParseCallbacks callbacks = {};
    callbacks.semstate = events;
    callbacks.object_start = [](void *state) { return json_event((JsonEvents *) state, "{"); };
    callbacks.object_end = [](void *state) { return json_event((JsonEvents *) state, "}"); };
    callbacks.array_start = [](void *state) { return json_event((JsonEvents *) state, "["); };
    callbacks.array_end = [](void *state) { return json_event((JsonEvents *) state, "]"); };
    callbacks.object_field_start = [](void *state, char *fname, bool isnull) {
        JsonEvents *events = (JsonEvents *) state;
        events->open_fields.push_back(fname);
        return json_event(events, "field " + json_text_or_null(fname) + (isnull ? " null" : ""));
    };
    callbacks.object_field_end = [](void *state, char *fname, bool isnull) {
        JsonEvents *events = (JsonEvents *) state;
        if (events->open_fields.empty() || events->open_fields.back() != fname)
            events->field_pointers_match = false;
        if (!events->open_fields.empty())
            events->open_fields.pop_back();
        JsonParseErrorType result =
            json_event(events, "end " + json_text_or_null(fname) + (isnull ? " null" : ""));
        if (events->free_copies && fname != nullptr)
            pfree(fname);
        return result;
    };
    callbacks.array_element_start = [](void *state, bool isnull) {
        return json_event((JsonEvents *) state, isnull ? "elem null" : "elem");
    };
    callbacks.array_element_end = [](void *state, bool isnull) {
        return json_event((JsonEvents *) state, isnull ? "/elem null" : "/elem");
    };
    callbacks.scalar = [](void *state, char *token, JsonTokenType kind) {
        JsonEvents *events = (JsonEvents *) state;
        JsonParseErrorType result =
            json_event(events, "scalar " + std::to_string((int) kind) + " " + json_text_or_null(token));
        if (events->free_copies && token != nullptr)
            pfree(token);
        return result;
    };
    return callbacks;
}

/* One page-aligned region whose last byte is followed by an inaccessible page. */
struct GuardedBuffer
{
    char *region = nullptr;
    size_t size = 0;
    size_t page = 0;

    explicit GuardedBuffer(size_t capacity)
    {
        page = (size_t) sysconf(_SC_PAGESIZE);
        size = (capacity + page - 1) / page * page;
        region = (char *) mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mprotect(region + size, page, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(region, size + page); }

    /* The text placed so that its last byte is the last readable byte. */
    const char *place(const char *text, size_t length)
    {
        char *start = region + size - length;
        memcpy(start, text, length);
        return start;
    }
};

/* The outcome of one parse: the result code, its message and the callbacks made. */
struct JsonOutcome
{
    JsonParseErrorType result = JSON_SUCCESS;
    std::string message;
    std::vector<std::string> events;
};

static inline JsonOutcome
json_parse_whole(const std::string &text, bool want_strings, int encoding = QZ_UTF8)
{
    static GuardedBuffer buffer(1 << 20);
    JsonEvents events;
    JsonParseCallbacks callbacks = json_recording_callbacks(&events);
    JsonLexContext lex;
    JsonOutcome outcome;

    makeJsonLexContextCstringLen(&lex, buffer.place(text.data(), text.size()), text.size(),
                                 encoding, want_strings);
    outcome.result = qz_parse_json(&lex, &callbacks);
    if (outcome.result != JSON_SUCCESS)
        outcome.message = json_errdetail(outcome.result, &lex);
    outcome.events = events.lines;
    freeJsonLexContext(&lex);
    return outcome;
}

/*
 * The text fed to the incremental parser in chunks ending at the given cut positions (the
 * last chunk is flagged as last); every chunk but the last must give JSON_INCOMPLETE
 * unless an error stops the parse earlier.
 */
static inline JsonOutcome
json_parse_chunks(const std::string &text, const std::vector<size_t> &cuts, bool want_strings,
                  int encoding = QZ_UTF8, bool *incomplete_until_last = nullptr)
{
    static GuardedBuffer buffer(1 << 20);
    JsonEvents events;
    JsonParseCallbacks callbacks = json_recording_callbacks(&events);
    JsonLexContext *lex = makeJsonLexContextIncremental(nullptr, encoding, want_strings);
    JsonOutcome outcome;
    size_t start = 0;

    if (incomplete_until_last != nullptr)
        *incomplete_until_last = true;
    for (size_t i = 0; i <= cuts.size(); i++) {
        size_t end = i < cuts.size() ? cuts[i] : text.size();
        bool is_last = i == cuts.size();
        const char *chunk = buffer.place(text.data() + start, end - start);

        outcome.result = qz_parse_json_incremental(lex, &callbacks, chunk, end - start, is_last);
        start = end;
        if (!is_last && outcome.result == JSON_INCOMPLETE)
            continue;
        if (!is_last && incomplete_until_last != nullptr)
            *incomplete_until_last = outcome.result == JSON_INCOMPLETE;
        break;
    }
    if (outcome.result != JSON_SUCCESS)
        outcome.message = json_errdetail(outcome.result, lex);
    outcome.events = events.lines;
    freeJsonLexContext(lex);
    return outcome;
}

#endif /* TEST_JSON_TEST_SUPPORT_H */
