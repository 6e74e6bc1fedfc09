/* Loaded with LD_PRELOAD into serialxfer by pty_throughput_bench to show what
 * the Sleep(0) that bkDriver makes after every step costs: sched_yield
 * becomes a call that returns at once. Never used outside the benchmark. */
int sched_yield(void) {
    return 0;
}
