/* A tiny shared library for the library loader tests. */
int qeltest_answer(void)
{
    return 42;
}
