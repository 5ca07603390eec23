// A module without DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
