/* A Lua 5.4 C module over the same function the extension benchmark binds
   through an extension package: bench_ext.add(a, b) calls bench_add. */
#include <lauxlib.h>
#include <lua.h>

double bench_add(double a, double b);

static int bench_ext_add(lua_State* L)
{
    lua_pushnumber(L, bench_add(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
    return 1;
}

int luaopen_bench_ext(lua_State* L)
{
    static const luaL_Reg functions[] = {{"add", bench_ext_add}, {NULL, NULL}};
    luaL_newlib(L, functions);
    return 1;
}
