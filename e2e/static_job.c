/* A command interpreter that runs no command: small and static, so that it
 * starts under the tight memory limit that its caller runs under. */
int main(void) { return 0; }
