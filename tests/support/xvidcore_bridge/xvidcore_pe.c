/* Windows side of the test-only xvidcore.dll: forwards both entry points to the Linux libxvidcore
 * through Wine's unix-call interface. */
#include <windows.h>
#include <winternl.h>
#include "xvidcore_bridge.h"

#define MEMORY_WINE_UNIX_FUNCS ((MEMORY_INFORMATION_CLASS)1000)

NTSTATUS WINAPI __wine_unix_call(UINT64 handle, unsigned int code, void *args);

static UINT64 unix_handle;

/* XVID_ERR_FAIL: what the library answers for a failed call. */
#define BRIDGE_FAIL (-1)

static int forward(enum xvid_bridge_call code, void *handle, int opt, void *param1, void *param2)
{
    struct xvid_bridge_args args = { handle, opt, param1, param2, BRIDGE_FAIL };
    if (!unix_handle || __wine_unix_call(unix_handle, code, &args))
        return BRIDGE_FAIL;
    return args.result;
}

int __cdecl xvid_global(void *handle, int opt, void *param1, void *param2)
{
    return forward(XVID_BRIDGE_GLOBAL, handle, opt, param1, param2);
}

int __cdecl xvid_decore(void *handle, int opt, void *param1, void *param2)
{
    return forward(XVID_BRIDGE_DECORE, handle, opt, param1, param2);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        /* Fails (and leaves the handle 0) when the Linux half is not on WINEDLLPATH. */
        if (NtQueryVirtualMemory(GetCurrentProcess(), instance, MEMORY_WINE_UNIX_FUNCS,
                                 &unix_handle, sizeof(unix_handle), NULL))
            unix_handle = 0;
    }
    return TRUE;
}
