// Fog visibility f (1: no fog, 0: only fog) of a surface at distance d from the camera along a ray of unit
// direction dir, with p = the four fog parameters:
//   1 linear       f = clamp((end - d) / (end - start), 0, 1)               p = (start, end)
//   2 exponential  f = exp(-density * d)                                    p = (density)
//   3 squared      f = exp(-(density * d)^2)                                p = (density)
//   4 height       f = exp(-F), F = density * exp(-falloff * (cameraY - base)) * (1 - exp(-falloff * dir.y * d))
//                  / (falloff * dir.y), the density density * exp(-falloff * (y - base)) integrated along the
//                  ray; F = density * exp(-falloff * (cameraY - base)) * d when falloff * dir.y is near 0
//                                                                            p = (density, base height, falloff)
float FogVisibility(float d, vec3 dir, float cameraY, vec4 p)
{
#if FOG_KIND == 1
	return p.y != p.x ? clamp((p.y - d) / (p.y - p.x), 0.0, 1.0) : (d < p.x ? 1.0 : 0.0);
#elif FOG_KIND == 2
	return exp(-p.x * d);
#elif FOG_KIND == 3
	return exp(-(p.x * d) * (p.x * d));
#elif FOG_KIND == 4
	float k = p.z * dir.y;
	float atCamera = p.x * exp(-p.z * (cameraY - p.y));
	float amount = abs(k) > 1e-5 ? atCamera * (1.0 - exp(-k * d)) / k : atCamera * d;
	return exp(-amount);
#else
	return 1.0;
#endif
}
