/* A C client of the installed package: opens a session on the resource it is given (in
   simulation or over a socket), reads the revisions and the text of a status, and closes.
   Built with `cc client.c $(pkg-config --cflags --libs qvtessarion)`.
       client RESOURCE [OPTION_STRING] */
#include <stdio.h>
#include <string.h>

#include "QvTessarion.h"

static int fail(const char* what, ViSession vi, ViStatus status) {
    ViStatus code = 0;
    ViChar description[512] = "";
    QvTessarion_GetError(vi, &code, sizeof description, description);
    fprintf(stderr, "c-client: %s failed: 0x%08X %s\n", what, (unsigned)status, description);
    return 1;
}

int main(int argc, char** argv) {
    ViSession vi = VI_NULL;
    ViStatus status;
    ViChar driverRev[256] = "";
    ViChar instrRev[256] = "";
    ViChar message[256] = "";
    if (argc < 2) {
        fprintf(stderr, "usage: client RESOURCE [OPTION_STRING]\n");
        return 2;
    }
    status = QvTessarion_InitWithOptions(argv[1], VI_TRUE, VI_FALSE, argc > 2 ? argv[2] : "", &vi);
    if (status < 0)
        return fail("init", VI_NULL, status);
    status = QvTessarion_revision_query(vi, driverRev, instrRev);
    if (status != VI_SUCCESS)
        return fail("revision_query", vi, status);
    status = QvTessarion_error_message(vi, IVI_ERROR_NOT_INITIALIZED, message);
    if (status != VI_SUCCESS || strlen(message) == 0)
        return fail("error_message", vi, status);
    printf("c-client: driver revision %s\n", driverRev);
    printf("c-client: firmware revision %s\n", instrRev);
    printf("c-client: 0x%08X means \"%s\"\n", (unsigned)IVI_ERROR_NOT_INITIALIZED, message);
    status = QvTessarion_close(vi);
    if (status != VI_SUCCESS)
        return fail("close", VI_NULL, status);
    /* The handle is gone. */
    if (QvTessarion_close(vi) == VI_SUCCESS)
        return fail("a second close", VI_NULL, VI_SUCCESS);
    return 0;
}
