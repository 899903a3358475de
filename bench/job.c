/* The job every contender runs: a static program that does nothing, so that
 * it adds as little as possible to what is measured and no pages to a peak. */
int main(void) { return 0; }
