// Conversion model library.
namespace model_library {
int version() { return 1; }
}
