/* The shared library the external-call benchmark calls. */
double bench_add(double a, double b) { return a + b; }
