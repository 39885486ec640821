<?xml version="1.0" encoding="UTF-8"?>
<!--
  The repeated-observations item, in two steps. This sheet reads the item's
  description (title, row element, columns with caption and data element)
  and writes the sheet that turns the item's data (one row element per
  observation, one child per column, "status" = "fail" over tolerance) into
  the item's HTML fragment in UTF-16.

  The data may hold the seven characters "&minus;" as text; the written
  sheet shows them as U+2212 by a plain text replacement, so output
  escaping is never disabled and nothing in a cell can turn into markup.

  The user's texts are isolated: every cell and the title are dir="auto",
  and each element within a cell (a point's name in "Name", which
  names two points side by side) a <bdi> of its own, so that a name of any
  script, or a directional control in it, reorders nothing around it.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:out="urn:korvel:written-sheet">
  <xsl:namespace-alias stylesheet-prefix="out" result-prefix="xsl"/>
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/report">
    <out:stylesheet version="1.0">
      <out:output method="html" encoding="UTF-16" indent="no"/>
      <out:variable name="minus-entity" select="'&amp;minus;'"/>

      <out:template match="/data">
        <div class="report-item repeated-observations">
          <h2 class="item-title" dir="auto">
            <out:call-template name="show-minus">
              <out:with-param name="text">
                <xsl:value-of select="header"/>
              </out:with-param>
            </out:call-template>
          </h2>
          <table class="report-table">
            <thead>
              <tr>
                <xsl:for-each select="column">
                  <th dir="auto"><xsl:value-of select="@name"/></th>
                </xsl:for-each>
              </tr>
            </thead>
            <tbody>
              <out:for-each select="{row}">
                <tr>
                  <xsl:for-each select="column">
                    <td dir="auto">
                      <out:if test="string({.}/@status) != ''">
                        <out:attribute name="class">
                          <out:value-of select="{.}/@status"/>
                        </out:attribute>
                      </out:if>
                      <out:apply-templates select="{.}/node()" mode="cell"/>
                    </td>
                  </xsl:for-each>
                </tr>
              </out:for-each>
            </tbody>
          </table>
        </div>
      </out:template>

      <!-- A cell's text, and each name within it isolated. -->
      <out:template match="text()" mode="cell">
        <out:call-template name="show-minus">
          <out:with-param name="text" select="."/>
        </out:call-template>
      </out:template>
      <out:template match="*" mode="cell">
        <bdi>
          <out:call-template name="show-minus">
            <out:with-param name="text" select="string(.)"/>
          </out:call-template>
        </bdi>
      </out:template>

      <!-- Every "&minus;" of the text as U+2212, the rest as it stands. -->
      <out:template name="show-minus">
        <out:param name="text"/>
        <out:choose>
          <out:when test="contains($text, $minus-entity)">
            <out:value-of select="substring-before($text, $minus-entity)"/>
            <out:text>&#x2212;</out:text>
            <out:call-template name="show-minus">
              <out:with-param name="text" select="substring-after($text, $minus-entity)"/>
            </out:call-template>
          </out:when>
          <out:otherwise>
            <out:value-of select="$text"/>
          </out:otherwise>
        </out:choose>
      </out:template>
    </out:stylesheet>
  </xsl:template>
</xsl:stylesheet>
