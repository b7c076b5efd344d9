// Entry of the program; its code lands with its folder.
int main() { return 1; }
