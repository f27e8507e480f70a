/* Call records shared by the two halves of the xvidcore bridge (Windows PE side and Linux side).
 * Both halves are 32-bit, so the pointers pass through unchanged. */
#ifndef VESMIRA_XVIDCORE_BRIDGE_H
#define VESMIRA_XVIDCORE_BRIDGE_H

enum xvid_bridge_call { XVID_BRIDGE_GLOBAL = 0, XVID_BRIDGE_DECORE = 1, XVID_BRIDGE_CALLS };

struct xvid_bridge_args {
    void *handle;
    int opt;
    void *param1;
    void *param2;
    int result;
};

#endif
