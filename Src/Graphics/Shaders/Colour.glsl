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

// DisplayFromLinear(DecodeSrgb(c)) with one power per channel: above the curve's linear segment the two powers
// fold into one, ((c + 0.055) / 1.055)^(2.4 / 2.2); on it, (c / 12.92)^(1 / 2.2). Base and exponent are chosen
// per channel first, so only one power is evaluated.
vec3 DisplayFromSrgb(vec3 c)
{
	bvec3 curve = greaterThan(c, vec3(0.04045));
	vec3 base = mix(c / 12.92, (c + 0.055) / 1.055, curve);
	vec3 exponent = mix(vec3(1.0 / 2.2), vec3(2.4 / 2.2), curve);
	return pow(base, exponent);
}
