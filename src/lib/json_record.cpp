/*
 * Maps each record source's view of the next value onto JsonShape. A parsed Json is mapped by its
 * stored type, with its three number types folded into Number. JSON text is mapped by the reader's
 * peek, which skips white space but consumes nothing. The text source hands type failures to the
 * reader, so the message carries the reader's line and column.
 */
#include "lib/json_record.hpp"

namespace mk {

JsonShape JsonValueSource::shape() const {
  switch (v_->type()) {
    case Json::value_t::null:
      return JsonShape::Null;
    case Json::value_t::boolean:
      return JsonShape::Boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return JsonShape::Number;
    case Json::value_t::string:
      return JsonShape::String;
    case Json::value_t::array:
      return JsonShape::Array;
    case Json::value_t::object:
      return JsonShape::Object;
    // Any other stored type is reported as Null.
    default:
      return JsonShape::Null;
  }
}

JsonShape JsonTextSource::shape() const {
  switch (r_->peek()) {
    case JsonReader::Kind::Null:
      return JsonShape::Null;
    case JsonReader::Kind::Boolean:
      return JsonShape::Boolean;
    case JsonReader::Kind::Number:
      return JsonShape::Number;
    case JsonReader::Kind::String:
      return JsonShape::String;
    case JsonReader::Kind::Array:
      return JsonShape::Array;
    case JsonReader::Kind::Object:
      break;
  }
  // Object is returned after the switch, so the function returns on every path, even for a value
  // outside the enumerators.
  return JsonShape::Object;
}

void JsonTextSource::invalid_type(std::string_view wanted) const {
  r_->fail_invalid_type(wanted);
}

}  // namespace mk
