/* SPDX-License-Identifier: MIT */
/* Loaded with LD_PRELOAD into serialxfer by pty_throughput_bench to show what
 * the Sleep(0) that bkDriver makes after every step costs: sched_yield
 * becomes a call that returns at once. Never used outside the benchmark.
 * The project builds with hidden visibility; an interposed symbol must be
 * exported, or the preload changes nothing. */
__attribute__((visibility("default"))) int sched_yield(void) {
    return 0;
}
