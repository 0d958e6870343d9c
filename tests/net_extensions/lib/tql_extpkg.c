/* The extension package tests' library: each export appends a line to the
 * file that TQL_EXT_LOG names, so a test reads the calls in order; loading
 * the library writes the file that TQL_EXT_MARKER names (a library that is
 * never opened leaves no marker). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Log(const char* format, const char* text, double a, double b)
{
    const char* path = getenv("TQL_EXT_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, format, text, a, b);
    fputc('\n', f);
    fclose(f);
}

__attribute__((constructor)) static void Loaded(void)
{
    const char* marker = getenv("TQL_EXT_MARKER");
    if (!marker) return;
    FILE* f = fopen(marker, "w");
    if (f) fclose(f);
}

double tql_ext_init(void)
{
    Log("init%s", "", 0, 0);
    return 0;
}

/* 1 until the second start (two "init" lines in the log): the game
 * restarts once, then ends. */
double tql_ext_again(void)
{
    int inits = 0;
    const char* path = getenv("TQL_EXT_LOG");
    FILE* f = path ? fopen(path, "r") : NULL;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (strcmp(line, "init\n") == 0) ++inits;
    if (f) fclose(f);
    Log("again%s", "", 0, 0);
    return inits < 2 ? 1 : 0;
}

double tql_ext_final(void)
{
    Log("final%s", "", 0, 0);
    return 0;
}

double tql_ext_add(double a, double b)
{
    Log("add%s %g %g", "", a, b);
    return a + b;
}

double tql_ext_length(const char* text)
{
    Log("length %s", text ? text : "(null)", 0, 0);
    return text ? (double)strlen(text) : -1;
}

const char* tql_ext_greet(const char* name)
{
    static char answer[256];
    Log("greet %s", name ? name : "(null)", 0, 0);
    snprintf(answer, sizeof answer, "hello %s", name ? name : "");
    return answer;
}
