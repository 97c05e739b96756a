// Colour conversions. Display values are what the main target and textures made from images hold; linear light is
// their 2.2 power. sRGB targets are read through their plain view and decoded here with the exact sRGB curve.
vec3 DecodeSrgb(vec3 c)
{
	return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

vec3 LinearFromDisplay(vec3 c)
{
	return pow(c, vec3(2.2));
}

vec3 DisplayFromLinear(vec3 c)
{
	return pow(max(c, vec3(0.0)), vec3(1.0 / 2.2));
}
