// PLACEHOLDER: the library's exports land with its own issue.
namespace {}
