/* acquire_c: what acquire does, through the C API. Opens a session on a resource (with a
 * reset), configures a 5 ms record of at least 5000 points starting 2.5 ms before the trigger
 * and an edge trigger on the rising edge of channel 1 at 0.5 V with single acquisitions, prints
 * the trigger settings read back, acquires channel 1 once, prints where the record crosses the
 * trigger point and the waveform's minimum, maximum, mean and estimated frequency, then a few
 * measurements the instrument makes on the same acquisition next to the same values computed
 * here; closes the session.
 *
 *   acquire_c RESOURCE [OPTION_STRING]
 *   acquire_c TCPIP0::127.0.0.1::5025::SOCKET
 *
 * Plain C against the installed header, built with pkg-config:
 *   cc -std=c99 acquire_c.c $(pkg-config --cflags --libs qvtessarion) -lm -o acquire_c
 * The library is linked, so no registration is needed. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "QvTessarion.h"

/* The driver's text for a failure: the session's error, or the status's message. */
static int Fail(ViSession vi, const char* what, ViStatus status) {
    ViChar text[512] = "";
    ViStatus code = status;
    if (QvTessarion_GetError(vi, &code, (ViInt32)sizeof text, text) < 0 || text[0] == '\0')
        QvTessarion_error_message(vi, status, text);
    fprintf(stderr, "acquire_c: %s: %s (0x%08lX)\n", what, text, (unsigned long)(ViUInt32)status);
    return 1;
}

/* The frequency of a periodic waveform from the rising crossings of its mid level,
 * interpolated between samples; 0 with fewer than two crossings. */
static double EstimateFrequency(const ViReal64* v, ViInt32 n, double mid, double xIncrement) {
    double first = 0, last = 0;
    int crossings = 0;
    ViInt32 i;
    for (i = 1; i < n; ++i)
        if (v[i - 1] < mid && v[i] >= mid) {
            const double at = (double)(i - 1) + (mid - v[i - 1]) / (v[i] - v[i - 1]);
            if (crossings++ == 0)
                first = at;
            last = at;
        }
    return crossings >= 2 && last > first ? (crossings - 1) / ((last - first) * xIncrement) : 0.0;
}

/* The time from the 10 % to the 90 % level of the first rising edge that crosses both. */
static double EstimateRiseTime(const ViReal64* v, ViInt32 n, double lo, double hi, double dx) {
    const double low = lo + 0.1 * (hi - lo), high = lo + 0.9 * (hi - lo);
    double start = -1;
    ViInt32 i;
    for (i = 1; i < n; ++i) {
        if (v[i] < low)
            start = -1;
        else if (v[i - 1] < low && v[i] >= low)
            start = (double)(i - 1) + (low - v[i - 1]) / (v[i] - v[i - 1]);
        if (start >= 0 && v[i - 1] < high && v[i] >= high)
            return ((double)(i - 1) + (high - v[i - 1]) / (v[i] - v[i - 1]) - start) * dx;
    }
    return 0.0;
}

/* An edge trigger on the rising edge of channel 1 at `level` volts, acquisitions started one at
 * a time; prints the settings as the driver reads them back. */
static int ConfigureTrigger(ViSession vi, double level) {
    ViStatus status;
    ViReal64 holdoff = 0, readLevel = 0;
    ViInt32 type = 0, slope = 0;
    ViBoolean continuous = VI_TRUE;
    ViChar source[64] = "";
    if ((status = QvTessarion_GetAttributeViReal64(vi, "", QVTESSARION_ATTR_TRIGGER_HOLDOFF,
                                                   &holdoff)) < 0 ||
        (status = QvTessarion_ConfigureTrigger(vi, QVTESSARION_VAL_TRIGGER_TYPE_EDGE, holdoff)) <
            0 ||
        (status = QvTessarion_ConfigureEdgeTriggerSource(
             vi, "Channel1", level, QVTESSARION_VAL_TRIGGER_SLOPE_POSITIVE)) < 0 ||
        (status = QvTessarion_ConfigureInitiateContinuous(vi, VI_FALSE)) < 0)
        return Fail(vi, "configure the trigger", status);
    if ((status = QvTessarion_GetAttributeViInt32(vi, "", QVTESSARION_ATTR_TRIGGER_TYPE, &type)) <
            0 ||
        (status = QvTessarion_GetAttributeViString(vi, "", QVTESSARION_ATTR_TRIGGER_SOURCE,
                                                   (ViInt32)sizeof source, source)) < 0 ||
        (status = QvTessarion_GetAttributeViReal64(vi, "", QVTESSARION_ATTR_TRIGGER_LEVEL,
                                                   &readLevel)) < 0 ||
        (status = QvTessarion_GetAttributeViInt32(vi, "", QVTESSARION_ATTR_TRIGGER_SLOPE, &slope)) <
            0 ||
        (status = QvTessarion_GetAttributeViBoolean(vi, "", QVTESSARION_ATTR_INITIATE_CONTINUOUS,
                                                    &continuous)) < 0)
        return Fail(vi, "read the trigger", status);
    printf("Trigger: %s on %s at %g V, %s slope, %s acquisition\n",
           type == QVTESSARION_VAL_TRIGGER_TYPE_EDGE ? "edge" : "other", source, readLevel,
           slope == QVTESSARION_VAL_TRIGGER_SLOPE_POSITIVE ? "rising" : "falling",
           continuous ? "continuous" : "single");
    return 0;
}

static int Acquire(ViSession vi) {
    ViStatus status;
    ViReal64 timePerRecord = 0, sampleRate = 0, x0 = 0, dx = 0, lo, hi, sum = 0, mean, frequency;
    ViInt32 points = 0, actual = 0, i;
    ViReal64* v;
    int result = 0;

    if ((status = QvTessarion_ConfigureAcquisitionRecord(vi, 5e-3, 5000, -2.5e-3)) < 0)
        return Fail(vi, "configure record", status);
    if ((status = QvTessarion_GetAttributeViReal64(vi, "", QVTESSARION_ATTR_HORZ_TIME_PER_RECORD,
                                                   &timePerRecord)) < 0 ||
        (status = QvTessarion_SampleRate(vi, &sampleRate)) < 0 ||
        (status = QvTessarion_ActualRecordLength(vi, &points)) < 0)
        return Fail(vi, "read the record", status);
    printf("Record: %g s, %d points at %g Sa/s\n", timePerRecord, (int)points, sampleRate);
    if (points <= 0)
        return Fail(vi, "read the record", status);
    if (ConfigureTrigger(vi, 0.5) != 0)
        return 1;

    /* One acquisition, then the waveform of channel 1 in volts, into a buffer of ours. */
    v = (ViReal64*)malloc((size_t)points * sizeof *v);
    if (!v)
        return Fail(vi, "memory", IVI_ERROR_OUT_OF_MEMORY);
    status = QvTessarion_ReadWaveform(vi, "Channel1", points, 10000, v, &actual, &x0, &dx);
    if (status < 0 || actual <= 0) {
        free(v);
        return Fail(vi, "read waveform", status);
    }
    lo = hi = v[0];
    for (i = 0; i < actual; ++i) {
        lo = fmin(lo, v[i]);
        hi = fmax(hi, v[i]);
        sum += v[i];
    }
    mean = sum / actual;
    frequency = EstimateFrequency(v, actual, (lo + hi) / 2, dx);
    printf("Channel1: %d points from %g s every %g s\n", (int)actual, x0, dx);
    /* The trigger point is time zero: the record crosses the level there, rising. */
    if (dx > 0) {
        const long at = lround(-x0 / dx);
        if (at > 0 && at + 1 < actual)
            printf("  at the trigger point (0 s): %.3g V, %s\n", v[at],
                   v[at + 1] > v[at - 1] ? "rising" : "falling");
    }
    printf("  min %.6g V, max %.6g V, mean %.6g V, frequency %.6g Hz\n", lo, hi, mean, frequency);

    /* The instrument's own measurements of the same acquisition, next to ours. */
    {
        const struct {
            ViInt32 function;
            const char* name;
            const char* unit;
            double own;
        } rows[] = {
            {QVTESSARION_VAL_FREQUENCY, "frequency", "Hz", 0},
            {QVTESSARION_VAL_VOLTAGE_PEAK_TO_PEAK, "peak to peak", "V", 0},
            {QVTESSARION_VAL_VOLTAGE_AVERAGE, "average", "V", 0},
            {QVTESSARION_VAL_RISE_TIME, "rise time", "s", 0},
        };
        double own[4];
        size_t r;
        own[0] = frequency;
        own[1] = hi - lo;
        own[2] = mean;
        own[3] = EstimateRiseTime(v, actual, lo, hi, dx);
        printf("  %-14s %15s %15s\n", "measurement", "instrument", "computed");
        for (r = 0; r < sizeof rows / sizeof rows[0] && result == 0; ++r) {
            ViReal64 measured = 0;
            status =
                QvTessarion_FetchWaveformMeasurement(vi, "Channel1", rows[r].function, &measured);
            if (status < 0)
                result = Fail(vi, rows[r].name, status);
            else
                printf("  %-14s %12.6g %-2s %12.6g %s\n", rows[r].name, measured, rows[r].unit,
                       own[r], rows[r].unit);
        }
    }
    free(v);
    return result;
}

int main(int argc, char** argv) {
    ViSession vi = VI_NULL;
    ViStatus status;
    int result;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: acquire_c RESOURCE [OPTION_STRING]\n");
        return 2;
    }
    status = QvTessarion_InitWithOptions(argv[1], VI_FALSE, VI_TRUE, argc > 2 ? argv[2] : "", &vi);
    if (status < 0)
        return Fail(vi, "initialize", status);
    result = Acquire(vi);
    status = QvTessarion_close(vi);
    if (status < 0 && result == 0)
        result = Fail(VI_NULL, "close", status);
    return result;
}
