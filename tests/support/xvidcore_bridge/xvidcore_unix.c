/* Linux side of the test-only xvidcore.dll: loaded by Wine from WINEDLLPATH/i386-unix and linked
 * against Debian's i386 libxvidcore. */
#include <xvid.h>
#include "xvidcore_bridge.h"

typedef int (*unix_entry)(void *args);

static int call_global(void *p)
{
    struct xvid_bridge_args *a = p;
    a->result = xvid_global(a->handle, a->opt, a->param1, a->param2);
    return 0;
}

static int call_decore(void *p)
{
    struct xvid_bridge_args *a = p;
    a->result = xvid_decore(a->handle, a->opt, a->param1, a->param2);
    return 0;
}

__attribute__((visibility("default"))) const unix_entry __wine_unix_call_funcs[XVID_BRIDGE_CALLS] = {
    call_global,
    call_decore,
};
