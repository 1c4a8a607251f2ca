// A program that carries a version resource of known numbers and does nothing: the file-version
// tests read it.
int main() {
    return 0;
}
