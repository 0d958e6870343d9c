/* A shared library for the external-call tests. Every function but
   tql_calls counts its calls; TQL_LIBRARY_ID tells the game folder's build (1)
   from the copy the tests put in the save area (2). */
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#ifndef TQL_LIBRARY_ID
#define TQL_LIBRARY_ID 1
#endif

static int s_calls = 0;
static char s_text[256];

double tql_calls(void) { return s_calls; }
double tql_which(void) { ++s_calls; return TQL_LIBRARY_ID; }
double tql_zero(void) { ++s_calls; return 42; }
double tql_neg(double a) { ++s_calls; return -a; }
double tql_add(double a, double b) { ++s_calls; return a + b; }
double tql_len(const char* s) { ++s_calls; return s ? (double)strlen(s) : -1; }
double tql_mix(const char* s, double x) { ++s_calls; return (s ? (double)strlen(s) : -1) * 1000 + x; }
double tql_mix3(double a, const char* s, double b) { ++s_calls; return a * 10000 + (s ? (double)strlen(s) : -1) * 100 + b; }

/* Four arguments of both kinds and a string result. */
const char* tql_join(const char* a, double n, const char* b, double m)
{
    ++s_calls;
    snprintf(s_text, sizeof s_text, "%s|%g|%s|%g", a ? a : "(null)", n, b ? b : "(null)", m);
    return s_text;
}
const char* tql_greet(const char* name)
{
    ++s_calls;
    snprintf(s_text, sizeof s_text, "hello %s", name ? name : "(null)");
    return s_text;
}
const char* tql_none(void) { ++s_calls; return NULL; }

/* Writes into its argument: the game's own text must not change. */
double tql_scribble(char* s) { ++s_calls; if (s && s[0]) s[0] = 'X'; return 1; }

/* Sums weighted by position, so that a swapped argument shows. */
#define W(i) (a##i * (i))
double tql_sum5(double a1, double a2, double a3, double a4, double a5)
{ ++s_calls; return W(1) + W(2) + W(3) + W(4) + W(5); }
double tql_sum8(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8)
{ ++s_calls; return W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(8); }
double tql_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                 double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16)
{
    ++s_calls;
    return W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(8) + W(9) + W(10) + W(11) + W(12) + W(13) + W(14) +
           W(15) + W(16);
}

/* The runner's services, kept by tql_RegisterCallbacks. */
static void (*s_post)(int, int);
static int (*s_create)(int, ...);
static bool (*s_addReal)(int, const char*, double);
static bool (*s_addString)(int, const char*, const char*);

double tql_RegisterCallbacks(void (*post)(int, int), int (*create)(int, ...), bool (*addReal)(int, const char*, double),
                             bool (*addString)(int, const char*, const char*))
{
    ++s_calls;
    s_post = post;
    s_create = create;
    s_addReal = addReal;
    s_addString = addString;
    return 0;
}

/* Posts a map of four entries as asynchronous event 70; returns its id. */
double tql_post(double value)
{
    ++s_calls;
    if (!s_create) return -2;
    int map = s_create(2, "kind", 0.0, "external", "value", value, (const char*)0);
    s_addReal(map, "extra", 5.0);
    s_addString(map, "note", "hi");
    s_post(map, 70);
    return map;
}
