/*
 * percentrepl.cpp
 *    Replacement of %-placeholders in command templates.
 *
 * Relies on: string buffers; error reporting (server) or the client logging routine.
 *
 * Invariant: the template is either fully expanded or refused; a placeholder the caller did
 * not supply is an error, never passed through, because the command would otherwise run
 * with a literal "%x" where a file name was meant.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#endif

#include "common/percentrepl.h"
#include "lib/stringinfo.h"

/* The most letters one template may use. */
#define MAX_PLACEHOLDER_LETTERS 26

static void
report_invalid_template(const char *param_name, const char *instr, char placeholder,
                        bool ends_unexpectedly)
{
#ifndef QZ_FRONTEND
    if (ends_unexpectedly)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid value for parameter \"%s\": \"%s\"", param_name, instr),
                errdetail("String ends unexpectedly after escape character \"%%\"."));
    else
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid value for parameter \"%s\": \"%s\"", param_name, instr),
                errdetail("String contains unexpected placeholder \"%%%c\".", placeholder));
#else
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "invalid value for parameter \"%s\": \"%s\"",
                   param_name, instr);
    if (ends_unexpectedly)
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL,
                       "String ends unexpectedly after escape character \"%%\".");
    else
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL,
                       "String contains unexpected placeholder \"%%%c\".", placeholder);
    exit(1);
#endif
}

char *
replace_percent_placeholders(const char *instr, const char *param_name, const char *letters,
                             ...)
{
    const char *texts[MAX_PLACEHOLDER_LETTERS];
    size_t letter_count = strlen(letters);

    Assert(letter_count <= MAX_PLACEHOLDER_LETTERS);

    va_list args;
    va_start(args, letters);
    for (size_t i = 0; i < letter_count; i++)
        texts[i] = va_arg(args, const char *);
    va_end(args);

    StringInfoData result;
    initStringInfo(&result);

    for (const char *sp = instr; *sp != '\0'; sp++) {
        if (*sp != '%') {
            appendStringInfoChar(&result, *sp);
            continue;
        }

        if (sp[1] == '%') {
            appendStringInfoChar(&result, '%');
            sp++;
            continue;
        }
        if (sp[1] == '\0') {
            report_invalid_template(param_name, instr, '\0', true);
            break;
        }

        const char *letter = strchr(letters, sp[1]);
        if (letter == nullptr || texts[letter - letters] == nullptr) {
            report_invalid_template(param_name, instr, sp[1], false);
            break;
        }
        appendStringInfoString(&result, texts[letter - letters]);
        sp++;
    }
    return result.data;
}
