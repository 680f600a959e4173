// Builds a precompiled header that other targets reuse (cmake/PelloraPch.cmake).
int main() { return 0; }
